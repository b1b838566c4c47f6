// TDBBrowserForm: "Database Browser", a grid over any table file of the engine, opened by full
// path through the default session. A table opens read-only unless "Consenti modifiche" is ticked.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "platform/ui/dataset_table_model.h"
#include "platform/ui/dialogs.h"

class QCheckBox;
class QPushButton;
class QTableView;

namespace arca {
class TArcaTable;
}

namespace tessaro {

class TDBBrowserForm : public QDialog {
 public:
  TDBBrowserForm();
  ~TDBBrowserForm() override;

  QTableView* cxGrid1DBTableView1 = nullptr;
  QPushButton* cxButtonAPRI = nullptr;
  QPushButton* cxButtonCHIUDI = nullptr;
  QCheckBox* cxCheckBoxMODIFICA = nullptr;
  std::unique_ptr<arca::TArcaTable> ArcaTable1;
  platform::TFileDialogOptions OpenDialog1;
  bool lResult = false;

  // "Apri": asks for a table file (a cancelled dialog keeps the previous name) and opens it.
  void cxButtonAPRIClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Closes the table and opens the file of OpenDialog1.FileName, read-only unless editing is
  // allowed; an engine error is shown and leaves the table closed.
  void ApriTabella();

  std::unique_ptr<platform::TDataSetTableModel> FModel;
};

// Shows the browser with the file dialog starting in folder (cDataPath when empty).
bool MostraDatabaseBrowser(const std::string& folder);

}  // namespace tessaro
