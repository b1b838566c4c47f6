// The pick lists: TSelezionaForm ticks any rows of a table (the ticks kept in the table's own
// SELEZIONATO field) and returns them as a "; " list of the shown field or of IDUNICO values,
// starting from a list already typed; TSelezionaTabellaForm chooses one data type of the
// archive's TABELLE.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "app/practice/tick_grid.h"
#include "dbengine/components/arca_table.h"

class QTableWidget;

namespace tessaro {

class TSelezionaForm : public QDialog {
 public:
  // tablePath: folder + "/" + name + ".DAT"; padre below 0: no range on PADRE.
  TSelezionaForm(const std::string& tablePath, const std::string& field,
                 const std::string& selection, bool keepUnmatched, bool keys, int32_t padre,
                 QWidget* parent = nullptr);
  ~TSelezionaForm() override;

  // Builds cSelezione from the ticked rows (and the words left) and closes with OK.
  void Conferma();

  TGrigliaSpunte* cxGrid = nullptr;
  std::string cSelezione;

 private:
  std::unique_ptr<arca::TArcaTable> FTable;
  std::string cNomeCampo;
  bool lConsideraNonTrovati, lIDUnici;
  std::vector<std::string> sParole;
};

// Shows TSelezionaForm; the list comes back in every case; true after OK.
bool SelezionaDaTabella(const std::string& tablePath, const std::string& field, std::string& list,
                        bool keepUnmatched, bool keys, int32_t padre);

class TSelezionaTabellaForm : public QDialog {
 public:
  // Raises EConvertError when the key is not a number.
  explicit TSelezionaTabellaForm(const std::string& key, QWidget* parent = nullptr);
  ~TSelezionaTabellaForm() override;

  QTableWidget* cxGrid = nullptr;
  std::string cSelezione;

 private:
  std::vector<int32_t> FKeys;
};

// Shows TSelezionaTabellaForm; the key comes back in every case; true after "Seleziona".
bool ScegliTabellaDati(std::string& key);

}  // namespace tessaro
