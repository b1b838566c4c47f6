/*
 * Provides two modal pickers, each wrapped by a function that runs the dialog and copies its
 * result back to the caller. TSelezionaForm ticks rows of a table and exchanges them as one text
 * joined with "; ", holding the ticks in the table's SELEZIONATO field while it is open.
 * TSelezionaTabellaForm picks one row of TABELLE and returns its IDUNICO as text. Both results
 * start as the caller's value, so cancelling gives it back unchanged.
 */
#include "app/practice/pick_list.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/settings/settings_globals.h"
#include "app/tables/table_routines.h"
#include "platform/data/field.h"
#include "platform/rtl/sysutils.h"

namespace tessaro {
namespace {

// Splits at "; " and drops empty pieces: "A; B; " gives A and B, while "A;B" without the space
// stays one word. An empty list gives no words.
std::vector<std::string> Parole(const std::string& list) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = list.find("; ", start);
    const std::string word = list.substr(start, end == std::string::npos ? end : end - start);
    if (!word.empty()) words.push_back(word);
    if (end == std::string::npos) break;
    // After a closing separator start equals the length, which substr still accepts and answers
    // with an empty word.
    start = end + 2;
  }
  return words;
}

// A read-only grid that selects one whole row at a time; the parent owns it.
QTableWidget* NuovaGriglia(QWidget* parent, const QStringList& captions) {
  auto* grid = new QTableWidget(0, int(captions.size()), parent);
  grid->setObjectName("cxGrid");
  grid->setHorizontalHeaderLabels(captions);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->verticalHeader()->hide();
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return grid;
}

// Only the cancel button is wired up here; each dialog connects the accepted signal to its own
// confirmation.
QDialogButtonBox* Pulsanti(QDialog* dialog, const char* ok) {
  auto* buttons = new QDialogButtonBox(dialog);
  auto* confirm = buttons->addButton(ok, QDialogButtonBox::AcceptRole);
  confirm->setObjectName("btnOK");
  confirm->setDefault(true);
  buttons->addButton("Annulla", QDialogButtonBox::RejectRole)->setObjectName("btnAnnulla");
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

TSelezionaForm::TSelezionaForm(const std::string& tablePath, const std::string& field,
                               const std::string& selection, bool keepUnmatched, bool keys,
                               int32_t padre, QWidget* parent)
    : QDialog(parent),
      cSelezione(selection),
      FTable(std::make_unique<arca::TArcaTable>(nullptr)),
      cNomeCampo(field),
      lConsideraNonTrovati(keepUnmatched),
      lIDUnici(keys) {
  setObjectName("SelezionaForm");
  const QFileInfo file(QString::fromStdString(tablePath));
  setWindowTitle("Seleziona " + file.completeBaseName().toLower());
  resize(560, 480);
  auto* layout = new QVBoxLayout(this);
  // The grid is created on a table that is not open yet; its rows are loaded by Carica at the end,
  // once the ticks are written.
  cxGrid = new TGrigliaSpunte(*FTable, field, this);
  cxGrid->setObjectName("cxGrid");
  cxGrid->setHorizontalHeaderLabels({"", QString::fromStdString(field)});
  layout->addWidget(cxGrid);
  auto* buttons = Pulsanti(this, "OK");
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Conferma(); });
  layout->addWidget(buttons);

  ApriTabellaDB(*FTable, nullptr, file.absolutePath().toStdString(),
                file.completeBaseName().toStdString(), "", false, false);
  // A negative padre leaves the whole table on show.
  if (padre >= 0) FTable->SetRange({platform::TVariant(padre)}, {platform::TVariant(padre)});
  sParole = Parole(selection);
  // Every row in view gets its tick rewritten, so ticks stored earlier do not survive. A matched
  // word is removed, which leaves in sParole just the words without a row: "A; B; X" against rows
  // A and B leaves X. It also means that a word given once ticks only the first row holding it.
  for (FTable->First(); !FTable->Eof(); FTable->Next()) {
    const auto word =
        std::find(sParole.begin(), sParole.end(), FTable->FieldByName(cNomeCampo)->AsString());
    FTable->Edit();
    FTable->FieldByName("SELEZIONATO")->SetAsBoolean(word != sParole.end());
    FTable->Post();
    if (word != sParole.end()) sParole.erase(word);
  }
  cxGrid->Carica();
}

TSelezionaForm::~TSelezionaForm() = default;

// Joins the ticked rows, as keys or as field texts, and puts the unmatched words after them when
// they are to be kept. With A and B ticked and X unmatched the text is "A; B; X".
void TSelezionaForm::Conferma() {
  std::string list;
  for (const std::string& value : cxGrid->Spuntati(lIDUnici ? "IDUNICO" : cNomeCampo))
    list += value + "; ";
  if (lConsideraNonTrovati)
    for (const std::string& word : sParole) list += word + "; ";
  // Cuts the last separator; the test matters because an empty list has no two characters to lose.
  if (!list.empty()) list.resize(list.size() - 2);
  cSelezione = list;
  accept();
}

bool SelezionaDaTabella(const std::string& tablePath, const std::string& field, std::string& list,
                        bool keepUnmatched, bool keys, int32_t padre) {
  TSelezionaForm form(tablePath, field, list, keepUnmatched, keys, padre);
  const bool result = form.exec() == QDialog::Accepted;
  list = form.cSelezione;
  return result;
}

TSelezionaTabellaForm::TSelezionaTabellaForm(const std::string& key, QWidget* parent)
    : QDialog(parent), cSelezione(key) {
  size_t used = 0;
  int32_t wanted = 0;
  try {
    wanted = std::stoi(key, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The whole text must be a number: "12a" stops after 2 of 3 characters and is refused, and so
  // are an empty text and a number too large for int, for which stoi throws and used is 0.
  if (used == 0 || used != key.size())
    throw platform::EConvertError("'" + key + "' is not a valid integer value");
  setObjectName("SelezionaTabellaForm");
  setWindowTitle("Seleziona tabella");
  resize(640, 360);
  auto* layout = new QVBoxLayout(this);
  cxGrid = NuovaGriglia(this, {"Descrizione"});
  layout->addWidget(cxGrid);
  auto* buttons = Pulsanti(this, "Seleziona");
  // Shared by the button and the double click. Without a current row it does nothing and the
  // dialog stays open.
  const auto choose = [this] {
    const int row = cxGrid->currentRow();
    if (row < 0) return;
    cSelezione = std::to_string(FKeys[size_t(row)]);
    accept();
  };
  connect(buttons, &QDialogButtonBox::accepted, this, choose);
  connect(cxGrid, &QTableWidget::cellDoubleClicked, this, choose);
  layout->addWidget(buttons);
  arca::TArcaTable table(nullptr);
  ApriTabellaDB(table, nullptr, cSystemPath, "TABELLE", "", false, false);
  for (table.First(); !table.Eof(); table.Next()) {
    const int row = cxGrid->rowCount();
    cxGrid->insertRow(row);
    cxGrid->setItem(
        row, 0,
        new QTableWidgetItem(QString::fromStdString(table.FieldByName("DESCRIZIONE")->AsString())));
    // FKeys runs parallel to the grid rows, so the row number finds the key; sorting or removing
    // rows in the grid alone would break that.
    FKeys.push_back(table.FieldByName("IDUNICO")->AsInteger());
    if (FKeys.back() == wanted) cxGrid->selectRow(row);
  }
}

TSelezionaTabellaForm::~TSelezionaTabellaForm() = default;

// A key that is not an integer makes the constructor throw EConvertError, which passes through to
// the caller before the dialog is shown.
bool ScegliTabellaDati(std::string& key) {
  TSelezionaTabellaForm form(key);
  const bool result = form.exec() == QDialog::Accepted;
  key = form.cSelezione;
  return result;
}

}  // namespace tessaro
