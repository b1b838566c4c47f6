// TArchivioCatFinForm: the editor of a reference list of the archive database (CATDATI,
// FINALITA, INTERESSATI, DESTINATARI): a grid of DESCRIZIONE limited to the rows whose PADRE is
// the table number, with "Appendi" (Ctrl+Ins), "Duplica" (F7), "Elimina" (Ctrl+Del) and "Chiudi".
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QTableView;
class QPushButton;

namespace arca {
class TArcaTable;
}

namespace tessaro {

class TArchivioListaModel;

class TArchivioCatFinForm : public QDialog {
 public:
  TArchivioCatFinForm(const std::string& cTableName, int nPadre);
  ~TArchivioCatFinForm() override;

  std::string cTableName;
  int nPadre = 0;
  QTableView* cxGrid1DBTableView1 = nullptr;
  QPushButton* cxButtonCHIUDI = nullptr;
  arca::TArcaTable& Tabella() { return *FTabella; }

  void ActionAppendiExecute();
  void ActionDuplicaExecute();
  void ActionEliminaExecute();
  // The row of the grid that is current (-1 without one).
  int RigaCorrente() const;

 protected:
  void reject() override;  // "Chiudi" and Esc: pending edits are posted

 private:
  std::unique_ptr<arca::TArcaTable> FTabella;
  std::unique_ptr<TArchivioListaModel> FModello;
};

// Shows the editor modally and frees it.
void ApriArchivioLista(const std::string& tableName, int tableNumber);

}  // namespace tessaro
