/*
 * Shows a worksheet with a choice of columns for each target field and appends a subject for each
 * row that has a name. The constructor reads the whole sheet into FFoglio, which feeds both the
 * preview and the import. OK gathers each row's values through Testo and Unito and writes them
 * between Aggiungi and Registra, so the rows of a failed import can be removed. The outcome
 * travels in lResult, which ImportaFileXLS returns once the dialog closes.
 */
#include "app/imports/importa_xls_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/imports/import_rows.h"
#include "platform/data/field.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

// Limits the choice to columns A to Z; the preview still shows any further ones.
constexpr int kColonne = 26;

// Counts in letters, which have no zero, hence the n - 1 in both places. Column 0 gives "A" and 25
// gives "Z"; for 26, n is 27, which yields "A", then n becomes 1 and yields another, making "AA".
QString Lettere(size_t column) {
  QString letters;
  for (size_t n = column + 1; n > 0; n = (n - 1) / 26)
    letters.prepend(QChar(char('A' + (n - 1) % 26)));
  return letters;
}

QComboBox* Colonna(QWidget* parent) {
  auto* box = new QComboBox(parent);
  for (int i = 0; i < kColonne; ++i) box->addItem("Colonna " + Lettere(size_t(i)));
  // A combo box selects its first item by itself, so this restores "no column chosen", which Testo
  // and OK recognise by a negative index.
  box->setCurrentIndex(-1);
  return box;
}

}  // namespace

TImportazioneXLSForm::TImportazioneXLSForm(const std::string& cFileName,
                                           arca::TArcaTable& ArcaTableSOGGETTI, QWidget* parent)
    : QDialog(parent), ArcaTableSOGGETTI(ArcaTableSOGGETTI), FFoglio(LeggiFoglioExcel(cFileName)) {
  setObjectName("ImportazioneXLSForm");
  setWindowTitle("Importazione da file XLS [" + QString::fromStdString(cFileName) + "]");
  auto* choices = new QFormLayout;
  // The boxes are taken by reference to the pointers, so the call fills in the form's own members.
  const auto pair = [this, choices](const char* caption, QComboBox*& first, QComboBox*& second) {
    first = Colonna(this);
    second = Colonna(this);
    auto* row = new QHBoxLayout;
    row->addWidget(first);
    row->addWidget(second);
    choices->addRow(caption, row);
  };
  pair("Cognome e nome (o Ragione sociale):", cbRagioneSociale1, cbRagioneSociale2);
  pair("Indirizzo:", cbIndirizzo1, cbIndirizzo2);
  for (auto [caption, box] : {std::pair{"Comune:", &cbComune},
                              std::pair{"Provincia:", &cbProvincia}, std::pair{"CAP:", &cbCAP}}) {
    *box = Colonna(this);
    choices->addRow(caption, *box);
  }
  cbPrimaRiga = new QCheckBox("Non importare la prima riga (intestazioni)", this);
  cbPrimaRiga->setChecked(true);

  Anteprima = new QTableWidget(this);
  Anteprima->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const size_t columns = FFoglio.Colonne();
  Anteprima->setColumnCount(int(columns));
  Anteprima->setRowCount(int(FFoglio.Righe.size()));
  QStringList headers;
  for (size_t column = 0; column < columns; ++column) headers.push_back(Lettere(column));
  Anteprima->setHorizontalHeaderLabels(headers);
  // Rows can be shorter than the widest one, so each is walked to its own length; empty cells get
  // no item.
  for (size_t row = 0; row < FFoglio.Righe.size(); ++row)
    for (size_t column = 0; column < FFoglio.Righe[row].size(); ++column)
      if (!FFoglio.Righe[row][column].empty())
        Anteprima->setItem(
            int(row), int(column),
            new QTableWidgetItem(QString::fromStdString(FFoglio.Righe[row][column])));

  btnOK = new QPushButton("OK", this);
  btnAnnulla = new QPushButton("Annulla", this);
  connect(btnOK, &QPushButton::clicked, this, [this] { OK(); });
  connect(btnAnnulla, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnAnnulla);
  auto* main = new QVBoxLayout(this);
  main->addLayout(choices);
  main->addWidget(cbPrimaRiga);
  main->addWidget(new QLabel("Anteprima", this));
  main->addWidget(Anteprima);
  main->addLayout(buttons);
  resize(760, 560);
}

std::string TImportazioneXLSForm::Testo(size_t row, const QComboBox* column) const {
  const int index = column->currentIndex();
  if (index < 0) return {};
  // The list position equals the sheet column, 0 for A. A row that ends before it gives an empty
  // text through Cella.
  return QString::fromStdString(FFoglio.Cella(row, size_t(index))).trimmed().toStdString();
}

std::string TImportazioneXLSForm::Unito(size_t row, const QComboBox* first,
                                        const QComboBox* second) const {
  if (second->currentIndex() < 0) return Testo(row, first);
  // The outer trim removes the joining blank when one part is missing: "Via Roma" and "" give "Via
  // Roma", and two empty parts give "", which OK relies on to skip rows without a name.
  return QString::fromStdString(Testo(row, first) + " " + Testo(row, second))
      .trimmed()
      .toStdString();
}

void TImportazioneXLSForm::OK() {
  if (cbRagioneSociale1->currentIndex() < 0) {
    platform::MostraInformazione(
        "Specificare le associazioni fra i campi dell'archivio e le colonne del documento");
    return;
  }
  // Stays disabled, as both ways out of the import close the dialog.
  btnOK->setEnabled(false);
  try {
    const platform::THourGlass hourGlass;
    // Declared inside the try block so that, when an exception leaves it, the destructor removes
    // the rows already posted before the handler shows the message.
    TRigheImportate importate(ArcaTableSOGGETTI);
    // Row 0 holds the headings when the box is checked, so the import starts at 1.
    for (size_t row = cbPrimaRiga->isChecked() ? 1 : 0; row < FFoglio.Righe.size(); ++row) {
      const std::string name = Unito(row, cbRagioneSociale1, cbRagioneSociale2);
      if (name.empty()) continue;
      importate.Aggiungi();
      ImpostaCampo(ArcaTableSOGGETTI, "RAGIONESOCIALE", name);
      ImpostaCampo(ArcaTableSOGGETTI, "INDIRIZZO", Unito(row, cbIndirizzo1, cbIndirizzo2));
      ImpostaCampo(ArcaTableSOGGETTI, "COMUNE", Testo(row, cbComune));
      ImpostaCampo(ArcaTableSOGGETTI, "PROVINCIA", Testo(row, cbProvincia));
      ImpostaCampo(ArcaTableSOGGETTI, "CAP", Testo(row, cbCAP));
      if (platform::TField* tipo = ArcaTableSOGGETTI.FindField("TIPO")) tipo->SetAsInteger(1);
      importate.Registra();
    }
    // Must stay after the loop: from here on the destructor keeps the rows.
    importate.Conferma();
  } catch (const std::exception& error) {
    platform::MostraErrore(error.what());
    reject();
    return;
  }
  // Reached only after Conferma, so a true result means that the import ran to its end, even if no
  // row had a name.
  lResult = true;
  accept();
}

bool ImportaFileXLS(const std::string& cFileName, arca::TArcaTable& ArcaTableSOGGETTI) {
  TImportazioneXLSForm form(cFileName, ArcaTableSOGGETTI);
  form.exec();
  return form.lResult;
}

}  // namespace tessaro
