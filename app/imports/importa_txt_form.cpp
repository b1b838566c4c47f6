/*
 * Runs the text import as a stack of pages over shared state: FLinee holds the raw lines, FRighe
 * the rows split from them, FCampi one entry for each source column. Avanti splits the lines when
 * the first page's choices have changed, fills FCampi and opens the mapping page; changing a
 * delimiter, qualifier or width splits them again at once. Fine passes FRighe and FCampi to
 * ImportaRigheTXT, then saves the choices for the next run. The constructor must load the settings
 * and lines before it builds the pages, which show them.
 */
#include "app/imports/importa_txt_form.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/imports/import_rows.h"
#include "platform/data/field.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

constexpr int kMassimo = 100000;

// The range also guards values from the settings file: QSpinBox clamps what it is given, so a
// stored start row of 0 becomes 1.
QSpinBox* Numero(QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setRange(1, kMassimo);
  return box;
}

// Switching off the edit triggers stops typing in the cells only; spin boxes and combo boxes
// placed in them as cell widgets still work.
QTableWidget* Griglia(QWidget* parent, bool editable) {
  auto* grid = new QTableWidget(parent);
  if (!editable) grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

QTableWidgetItem* Cella(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

TImportaTXTForm::TImportaTXTForm(const std::string& cFileName, arca::TArcaTable& ArcaTableSOGGETTI,
                                 const std::string& cFileImpostazioni, QWidget* parent)
    : QDialog(parent),
      ArcaTableSOGGETTI(ArcaTableSOGGETTI),
      FFileImpostazioni(cFileImpostazioni),
      FImpostazioni(LeggiImpostazioniTXT(cFileImpostazioni)),
      FLinee(RigheTesto(LeggiTestoImportazione(cFileName))) {
  setObjectName("ImportaTXTForm");
  setWindowTitle("Importazione guidata testo");
  FPagine = new QStackedWidget(this);
  // Each call adds its page at the next index of the stack, so this order must match the TPagina
  // values that MostraPagina and Pagina use as indexes.
  CreaPaginaTipo();
  CreaPaginaDelimitati();
  CreaPaginaLarghezzaFissa();
  CreaPaginaAssociazioni();

  btnIndietro = new QPushButton("&Indietro", this);
  btnAvanti = new QPushButton("A&vanti", this);
  btnFine = new QPushButton("&Fine", this);
  btnAnnulla = new QPushButton("&Annulla", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {btnIndietro, btnAvanti, btnFine, btnAnnulla}) {
    // Keeps Enter from pressing whichever button has the focus, since keyPressEvent uses that key
    // to move between the controls.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  connect(btnIndietro, &QPushButton::clicked, this, [this] { Indietro(); });
  connect(btnAvanti, &QPushButton::clicked, this, [this] { Avanti(); });
  connect(btnFine, &QPushButton::clicked, this, [this] { Fine(); });
  connect(btnAnnulla, &QPushButton::clicked, this, &QDialog::reject);
  auto* main = new QVBoxLayout(this);
  main->addWidget(FPagine);
  main->addLayout(buttons);
  resize(720, 520);
  MostraPagina(pgTipo);
}

// Returns a page already in the stack with its title and description in place. Some callers cast
// its layout to QVBoxLayout without a check, so the layout type here must not change on its own.
QWidget* TImportaTXTForm::NuovaPagina(const QString& description) {
  auto* page = new QWidget(FPagine);
  auto* layout = new QVBoxLayout(page);
  auto* title = new QLabel("<b>Importazione dati da file di testo</b>", page);
  layout->addWidget(title);
  layout->addWidget(new QLabel(description, page));
  FPagine->addWidget(page);
  return page;
}

void TImportaTXTForm::CreaPaginaTipo() {
  QWidget* page = NuovaPagina("Scegliere il tipo di file che meglio si adatta ai dati");
  auto* tipo = new QGroupBox("Tipo dati originali", page);
  auto* tipoLayout = new QVBoxLayout(tipo);
  rbDelimitati = new QRadioButton(
      "Delimitati (con campi separati da caratteri quali virgole o tabulazioni)", tipo);
  rbLarghezzaFissa = new QRadioButton(
      "Larghezza fissa (con campi allineati in colonne e separati da spazi)", tipo);
  tipoLayout->addWidget(rbDelimitati);
  tipoLayout->addWidget(rbLarghezzaFissa);
  seRiga = Numero(page);
  seColonne = Numero(page);
  mmAnteprima = new QPlainTextEdit(page);
  mmAnteprima->setReadOnly(true);
  mmAnteprima->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmAnteprima->setPlainText(FLinee.join('\n'));
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  layout->addWidget(tipo);
  auto* numbers = new QHBoxLayout;
  numbers->addWidget(new QLabel("Inizia ad importare alla riga:", page));
  numbers->addWidget(seRiga);
  numbers->addWidget(new QLabel("Numero colonne:", page));
  numbers->addWidget(seColonne);
  numbers->addStretch();
  layout->addLayout(numbers);
  layout->addWidget(new QLabel("Anteprima dati", page));
  layout->addWidget(mmAnteprima);

  (FImpostazioni.Tipo == tfLarghezzaFissa ? rbLarghezzaFissa : rbDelimitati)->setChecked(true);
  seRiga->setValue(FImpostazioni.Riga);
  seColonne->setValue(FImpostazioni.Colonne);
  // Set by hand because the radio button was checked before the connection below existed, so no
  // toggled signal reached the box.
  seColonne->setEnabled(rbLarghezzaFissa->isChecked());
  connect(rbLarghezzaFissa, &QRadioButton::toggled, seColonne, &QWidget::setEnabled);
}

void TImportaTXTForm::CreaPaginaDelimitati() {
  QWidget* page = NuovaPagina("");
  auto* delimitatori = new QGroupBox("Delimitatori", page);
  auto* row = new QHBoxLayout(delimitatori);
  const char* captions[] = {"Tabulazione", "Virgola", "Punto e virgola", "Spazio", "Altro"};
  // The button's index is itself the delimiter choice: Delimitatore returns it, the settings file
  // stores it and TestoDelimitatore receives it. The captions must therefore keep the order of the
  // dl constants.
  for (int i = 0; i < 5; ++i) {
    rbDelimitatori[i] = new QRadioButton(captions[i], delimitatori);
    row->addWidget(rbDelimitatori[i]);
  }
  edDelimitatoreAltro = new QLineEdit(page);
  cbQualificatore = new QComboBox(page);
  cbQualificatore->addItems({"\"", "'", "NESSUNO"});
  grAnteprimaDelimitati = Griglia(page, false);
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  layout->addWidget(delimitatori);
  auto* texts = new QHBoxLayout;
  texts->addWidget(new QLabel("Delimitatore di testo:", page));
  texts->addWidget(edDelimitatoreAltro);
  texts->addWidget(new QLabel("Qualificatore di testo:", page));
  texts->addWidget(cbQualificatore);
  texts->addStretch();
  layout->addLayout(texts);
  layout->addWidget(grAnteprimaDelimitati);

  // A stored choice outside 0 to 4 would index past the array, so it falls back to the tab; 7, for
  // example, checks the first button.
  const int delimitatore = FImpostazioni.Delimitatore;
  rbDelimitatori[delimitatore >= 0 && delimitatore < 5 ? delimitatore : dlTabulazione]->setChecked(
      true);
  // The list position is the qualifier value handed to SeparaDelimitato, so the items added above
  // must keep their order. A stored value outside 0 to 2 selects no qualifier.
  const int qualificatore = FImpostazioni.Qualificatore;
  cbQualificatore->setCurrentIndex(qualificatore >= 0 && qualificatore < 3 ? qualificatore
                                                                           : qlNessuno);
  edDelimitatoreAltro->setEnabled(rbDelimitatori[dlAltro]->isChecked());
  // The signals are connected after the stored choices are set, so building the page splits
  // nothing; the first split comes from Avanti.
  for (QRadioButton* button : rbDelimitatori)
    connect(button, &QRadioButton::toggled, this, [this](bool checked) {
      edDelimitatoreAltro->setEnabled(rbDelimitatori[dlAltro]->isChecked());
      // Moving from one delimiter to another toggles two buttons, and only the one being checked
      // splits the lines, so the work is done once.
      if (checked) AnalisiDelimitata();
    });
  connect(cbQualificatore, &QComboBox::currentIndexChanged, this, [this] { AnalisiDelimitata(); });
  connect(edDelimitatoreAltro, &QLineEdit::textChanged, this, [this](const QString& text) {
    // While the box is emptied to type another delimiter, the preview keeps the last split.
    if (!text.isEmpty()) AnalisiDelimitata();
  });
}

void TImportaTXTForm::CreaPaginaLarghezzaFissa() {
  QWidget* page = NuovaPagina("Indicare la dimensione dei campi del file di origine");
  grDimensioni = Griglia(page, false);
  grDimensioni->setColumnCount(2);
  grDimensioni->setHorizontalHeaderLabels({"CAMPO ORIGINE", "DIMENSIONE"});
  grAnteprimaFissa = Griglia(page, false);
  page->layout()->addWidget(grDimensioni);
  page->layout()->addWidget(grAnteprimaFissa);
}

void TImportaTXTForm::CreaPaginaAssociazioni() {
  QWidget* page = NuovaPagina("Selezionare l'associazione di campi");
  grAssociazioni = Griglia(page, false);
  grAssociazioni->setColumnCount(2);
  grAssociazioni->setHorizontalHeaderLabels({"CAMPO ORIGINE", "CAMPO DESTINAZIONE"});
  page->layout()->addWidget(grAssociazioni);
}

int TImportaTXTForm::Pagina() const {
  return FPagine->currentIndex();
}

// Fine is enabled on the mapping page alone, where FCampi holds the target chosen for each column.
void TImportaTXTForm::MostraPagina(int page) {
  FPagine->setCurrentIndex(page);
  btnIndietro->setEnabled(page != pgTipo);
  btnAvanti->setEnabled(page != pgAssociazioni);
  btnFine->setEnabled(page == pgAssociazioni);
}

int TImportaTXTForm::Delimitatore() const {
  for (int i = 0; i < 5; ++i)
    if (rbDelimitatori[i]->isChecked()) return i;
  return dlTabulazione;
}

// Splits the lines from the start row on, with the column count fixed by the first of them. If
// that line is "a;b;c" with a semicolon, the columns are CAMPO0 to CAMPO2; a later line of five
// fields loses its last two and a line of two stays short.
void TImportaTXTForm::AnalisiDelimitata() {
  const int choice = Delimitatore();
  const QString delimiter = TestoDelimitatore(choice, edDelimitatoreAltro->text());
  if (choice == dlAltro && delimiter.isEmpty()) return;
  const int qualifier = cbQualificatore->currentIndex();
  FRighe.clear();
  QStringList names;
  // The spin box counts from 1 and FLinee from 0, so start row 3 reads from FLinee[2]. A start row
  // past the end of the file leaves no rows and no columns.
  const qsizetype start = seRiga->value() - 1;
  if (start < FLinee.size()) {
    const qsizetype columns = SeparaDelimitato(FLinee[start], delimiter, qualifier).size();
    for (qsizetype i = 0; i < columns; ++i) names.push_back("CAMPO" + QString::number(i));
    for (qsizetype line = start; line < FLinee.size(); ++line)
      FRighe.push_back(SeparaDelimitato(FLinee[line], delimiter, qualifier).mid(0, columns));
  }
  MostraAnteprima(grAnteprimaDelimitati, names);
}

// Takes the widths from FCampi, not from the grid, so FCampi must be up to date before the call:
// Avanti fills it first, and the width boxes store their value before calling here.
void TImportaTXTForm::AnalisiLarghezzaFissa() {
  std::vector<int> widths;
  QStringList names;
  for (const TCampoOrigine& campo : FCampi) {
    widths.push_back(campo.Dimensione);
    names.push_back(campo.NomeCampoOrigine);
  }
  FRighe.clear();
  for (qsizetype line = seRiga->value() - 1; line < FLinee.size(); ++line)
    FRighe.push_back(SeparaLarghezzaFissa(FLinee[line], widths));
  MostraAnteprima(grAnteprimaFissa, names);
}

// Rebuilds one spin box for each entry of FCampi, so it has to follow whenever the fixed-width
// columns are created anew.
void TImportaTXTForm::MostraDimensioni() {
  grDimensioni->setRowCount(int(FCampi.size()));
  for (size_t i = 0; i < FCampi.size(); ++i) {
    grDimensioni->setItem(int(i), 0, Cella(FCampi[i].NomeCampoOrigine));
    QSpinBox* width = Numero(grDimensioni);
    // Set before the signal is connected, otherwise filling the grid would split the whole file
    // again for each column.
    width->setValue(FCampi[i].Dimensione);
    // The handler keeps the index and not a reference to the entry, because the elements are
    // replaced when FCampi is assigned again.
    connect(width, &QSpinBox::valueChanged, this, [this, i](int value) {
      FCampi[i].Dimensione = value;
      AnalisiLarghezzaFissa();
    });
    grDimensioni->setCellWidget(int(i), 1, width);
  }
}

void TImportaTXTForm::MostraAnteprima(QTableWidget* grid, const QStringList& names) {
  // Removes the old items and headers but not the dimensions. The column count is set before the
  // labels because labels apply only to columns that exist.
  grid->clear();
  grid->setColumnCount(int(names.size()));
  grid->setHorizontalHeaderLabels(names);
  grid->setRowCount(int(FRighe.size()));
  for (size_t row = 0; row < FRighe.size(); ++row)
    for (qsizetype column = 0; column < FRighe[row].size(); ++column)
      grid->setItem(int(row), int(column), Cella(FRighe[row][column]));
}

void TImportaTXTForm::MostraAssociazioni() {
  // The empty first entry means that the column is not imported. Autoincrement fields are not
  // offered as targets.
  QStringList targets{""};
  for (const platform::TField* field : ArcaTableSOGGETTI.Fields())
    if (field->DataType() != platform::ftAutoInc)
      targets.push_back(QString::fromStdString(field->FieldName()));
  grAssociazioni->setRowCount(int(FCampi.size()));
  for (size_t i = 0; i < FCampi.size(); ++i) {
    grAssociazioni->setItem(int(i), 0, Cella(FCampi[i].CampoOrigine));
    grAssociazioni->setVerticalHeaderItem(int(i), new QTableWidgetItem(FCampi[i].NomeCampoOrigine));
    auto* target = new QComboBox(grAssociazioni);
    target->addItems(targets);
    // A remembered field that this table lacks is left unmapped.
    const int at = target->findText(QString::fromStdString(FCampi[i].CampoDestinazione));
    // findText gives -1 for a name not in the list, and max turns that into 0, the empty entry.
    target->setCurrentIndex(std::max(at, 0));
    // The signal is connected only below, so the selection is copied back here; otherwise FCampi
    // would keep a remembered name that the combo box does not show, and Fine would import with
    // it.
    FCampi[i].CampoDestinazione = target->currentText().toStdString();
    connect(target, &QComboBox::currentTextChanged, this,
            [this, i](const QString& text) { FCampi[i].CampoDestinazione = text.toStdString(); });
    grAssociazioni->setCellWidget(int(i), 1, target);
  }
}

void TImportaTXTForm::Avanti() {
  const int page = Pagina();
  if (page == pgTipo) {
    const int tipo = rbLarghezzaFissa->isChecked() ? tfLarghezzaFissa : tfDelimitato;
    // Splits again only if the type, start row or column count differs from the last pass, so
    // going back and forward unchanged keeps the widths the user has set. nTipo starts at -1,
    // which makes the first pass differ in any case.
    if (tipo != nTipo || seRiga->value() != nRiga || seColonne->value() != nColonna) {
      nTipo = tipo;
      nRiga = seRiga->value();
      nColonna = seColonne->value();
      if (tipo == tfDelimitato) {
        AnalisiDelimitata();
      } else {
        // The columns come first, as both calls below read their widths from FCampi.
        FCampi = ColonneLarghezzaFissa(nColonna, FImpostazioni);
        MostraDimensioni();
        AnalisiLarghezzaFissa();
      }
    }
    MostraPagina(tipo == tfDelimitato ? pgDelimitati : pgLarghezzaFissa);
    return;
  }
  if (page == pgDelimitati) {
    const int columns = grAnteprimaDelimitati->columnCount();
    // The number of delimited columns depends on the delimiter and qualifier last chosen, so the
    // list is built anew from the preview each time this page is left.
    FCampi.assign(size_t(columns), {});
    for (int i = 0; i < columns; ++i) {
      TCampoOrigine& campo = FCampi[size_t(i)];
      campo.NomeCampoOrigine = "CAMPO" + QString::number(i);
      // Remembered targets are matched by position. With three stored and five columns found, the
      // last two start unmapped.
      if (size_t(i) < FImpostazioni.Associazioni.size())
        campo.CampoDestinazione = FImpostazioni.Associazioni[size_t(i)];
    }
  }
  if (page == pgDelimitati || page == pgLarghezzaFissa) {
    // Gives each column its value in the first imported row, shown beside the target so that the
    // user can recognise the column; a row too short for it gives an empty text.
    // MostraAssociazioni reads it, so this must run before.
    for (size_t i = 0; i < FCampi.size(); ++i)
      FCampi[i].CampoOrigine =
          !FRighe.empty() && qsizetype(i) < FRighe[0].size() ? FRighe[0][qsizetype(i)] : QString();
    MostraAssociazioni();
    MostraPagina(pgAssociazioni);
  }
}

void TImportaTXTForm::Indietro() {
  const int page = Pagina();
  if (page == pgAssociazioni)
    MostraPagina(nTipo == tfLarghezzaFissa ? pgLarghezzaFissa : pgDelimitati);
  else if (page != pgTipo)
    MostraPagina(pgTipo);
}

void TImportaTXTForm::Fine() {
  try {
    ImportaRigheTXT(FRighe, FCampi, ArcaTableSOGGETTI);
  } catch (const std::exception& error) {
    platform::MostraErrore(error.what());
    // Returns before the settings are written, so a failed import does not change what the next
    // run proposes.
    return;
  }
  TImpostazioniTXT impostazioni;
  // Type, start row and column count are the values the rows were split with, as stored by Avanti.
  impostazioni.Tipo = nTipo;
  impostazioni.Riga = nRiga;
  impostazioni.Colonne = nColonna;
  impostazioni.Delimitatore = Delimitatore();
  impostazioni.Qualificatore = cbQualificatore->currentIndex();
  for (const TCampoOrigine& campo : FCampi) {
    // Widths are saved for a fixed-width import only; the targets are saved for both types, one
    // per column and empty when unmapped, because they are read back by position.
    if (nTipo == tfLarghezzaFissa)
      impostazioni.Larghezze.push_back(std::to_string(campo.Dimensione));
    impostazioni.Associazioni.push_back(campo.CampoDestinazione);
  }
  try {
    ScriviImpostazioniTXT(FFileImpostazioni, impostazioni);
  } catch (const std::exception& error) {
    platform::MostraErrore(error.what());  // the subjects are imported all the same
  }
  accept();
}

void TImportaTXTForm::keyPressEvent(QKeyEvent* event) {
  // The Enter key of the numeric keypad arrives with KeypadModifier, which is masked out so that
  // both keys move the focus. With Ctrl, Shift or Alt held, the key goes to QDialog.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool ImportaFileTXT(const std::string& cFileName, arca::TArcaTable& ArcaTableSOGGETTI,
                    const std::string& cSystemPath) {
  TImportaTXTForm form(cFileName, ArcaTableSOGGETTI, cSystemPath + "/import_txt.def");
  return form.exec() == QDialog::Accepted;
}

}  // namespace tessaro
