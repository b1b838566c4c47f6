/*
 * Shows the current SCADENZARIO row and collects how the deadline was carried out: when, for which
 * activity, by whom, and whether the next one is wanted. The constructor fills the lists, puts the
 * row into edit and sets the first values, taken from the row if it already has an execution date
 * and proposed otherwise. Conferma then gathers the choices for EseguiScadenza, while reject
 * cancels the edit. The table must stay on that row meanwhile, as Conferma reads PADRE from it.
 */
#include "app/practice/deadline_detail.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/practice/link_routines.h"
#include "app/practice/training.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"

namespace tessaro {
namespace {

// One item per row of the table: the shown field, IDUNICO as data; an empty first item.
void RiempiLista(QComboBox* box, platform::TDataSet& rows, const char* field) {
  // Key 0 stands for no choice: ScegliResponsabile and Conferma test for it, and Scegli falls back
  // to this item at index 0 when a key is not found.
  box->addItem("", 0);
  for (rows.First(); !rows.Eof(); rows.Next())
    box->addItem(QString::fromStdString(rows.FieldByName(field)->AsString()),
                 rows.FieldByName("IDUNICO")->AsInteger());
}

void Scegli(QComboBox* box, int32_t key) {
  const int index = box->findData(key);
  box->setCurrentIndex(index < 0 ? 0 : index);
}

QDate DataQt(platform::TDateTime value) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(value, year, month, day);
  return QDate(year, month, day);
}

}  // namespace

TDettaglioScadenzaForm::TDettaglioScadenzaForm(TTabellePratica& tabelle, QWidget* parent)
    : QDialog(parent), FTabelle(tabelle) {
  setObjectName("DettaglioScadenzaForm");
  setWindowTitle("Dettaglio scadenza");
  arca::TArcaTable& entry = *tabelle.ArcaTableSCADENZARIO;
  auto* layout = new QVBoxLayout(this);
  lblDESCRIZIONE =
      new QLabel(QString::fromStdString(entry.FieldByName("DESCRIZIONE")->AsString()), this);
  lblDESCRIZIONE->setObjectName("lblDESCRIZIONE");
  QFont heading = lblDESCRIZIONE->font();
  heading.setBold(true);
  lblDESCRIZIONE->setFont(heading);
  layout->addWidget(lblDESCRIZIONE);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  cxDateEditDATAESECUZIONE = new QDateEdit(this);
  cxDateEditDATAESECUZIONE->setObjectName("cxDateEditDATAESECUZIONE");
  cxDateEditDATAESECUZIONE->setDisplayFormat("dd/MM/yyyy");
  cxDateEditDATAESECUZIONE->setCalendarPopup(true);
  form->addRow(" Data di esecuzione:", cxDateEditDATAESECUZIONE);
  cxLookupComboBoxBANCADATI = new QComboBox(this);
  cxLookupComboBoxBANCADATI->setObjectName("cxLookupComboBoxBANCADATI");
  form->addRow(" Banca dati:", cxLookupComboBoxBANCADATI);
  cxLookupComboBoxSOGGETTO = new QComboBox(this);
  cxLookupComboBoxSOGGETTO->setObjectName("cxLookupComboBoxSOGGETTO");
  form->addRow(" Eseguita da:", cxLookupComboBoxSOGGETTO);
  cxCheckBoxSUCCESSIVA = new QCheckBox("Inserimento automatico scadenza successiva", this);
  cxCheckBoxSUCCESSIVA->setObjectName("cxCheckBoxSUCCESSIVA");
  layout->addWidget(cxCheckBoxSUCCESSIVA);
  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  buttons->addButton("Annulla", QDialogButtonBox::RejectRole)->setObjectName("btnAnnulla");
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Conferma(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  auto activities = TabellaSeparata(tabelle, "BANCHEDATI");
  RiempiLista(cxLookupComboBoxBANCADATI, *activities, "DESCRIZIONE");
  // The temporary table lasts until the end of the statement, which is enough because RiempiLista
  // copies each text and key into the box.
  RiempiLista(cxLookupComboBoxSOGGETTO, *TabellaSeparata(tabelle, "SOGGETTI"), "RAGIONESOCIALE");
  // activated fires on a choice by the user, not on setCurrentIndex. Restoring the stored values
  // below therefore does not replace the stored subject, and the single-activity case has to call
  // ScegliResponsabile itself.
  connect(cxLookupComboBoxBANCADATI, &QComboBox::activated, this, [this] { ScegliResponsabile(); });

  entry.Edit();
  const platform::TDateTime done = entry.FieldByName("DATAESECUZIONE")->AsDateTime();
  // A deadline already carried out shows its stored values, and hiding the check box makes
  // Conferma pass Successiva as false.
  if (done != 0) {
    cxCheckBoxSUCCESSIVA->setVisible(false);
    cxDateEditDATAESECUZIONE->setDate(DataQt(done));
    Scegli(cxLookupComboBoxBANCADATI, entry.FieldByName("BANCADATI")->AsInteger());
    Scegli(cxLookupComboBoxSOGGETTO, entry.FieldByName("SOGGETTO")->AsInteger());
    return;
  }
  cxDateEditDATAESECUZIONE->setDate(DataQt(platform::Date()));
  if (activities->RecordCount() == 1) {
    // RiempiLista left the table at its end, so it must go back to the first row before the key is
    // read.
    activities->First();
    Scegli(cxLookupComboBoxBANCADATI, activities->FieldByName("IDUNICO")->AsInteger());
    ScegliResponsabile();
  }
}

void TDettaglioScadenzaForm::ScegliResponsabile() {
  // Without an activity the subject stays as it is; with one it is replaced, even if the user had
  // already picked another.
  if (cxLookupComboBoxBANCADATI->currentData().toInt() == 0) return;
  Scegli(cxLookupComboBoxSOGGETTO, ResponsabileBackup(FTabelle));
}

void TDettaglioScadenzaForm::Conferma() {
  arca::TArcaTable& entry = *FTabelle.ArcaTableSCADENZARIO;
  const QDate date = cxDateEditDATAESECUZIONE->date();
  TEsecuzioneScadenza esecuzione;
  esecuzione.Data = platform::EncodeDate(date.year(), date.month(), date.day());
  esecuzione.BancaDati = cxLookupComboBoxBANCADATI->currentData().toInt();
  esecuzione.Soggetto = cxLookupComboBoxSOGGETTO->currentData().toInt();
  // isHidden reflects the constructor's setVisible(false); isVisible would also be false while the
  // dialog itself is not shown.
  esecuzione.Successiva = !cxCheckBoxSUCCESSIVA->isHidden() && cxCheckBoxSUCCESSIVA->isChecked();
  // The next deadline falls due only for an activity named.
  if (esecuzione.BancaDati != 0)
    esecuzione.Periodo = PeriodoRegistro(FTabelle, entry.FieldByName("PADRE")->AsInteger());
  // accept does not pass through reject, so nothing here cancels the row's edit after
  // EseguiScadenza returns.
  EseguiScadenza(FTabelle, esecuzione);
  accept();
}

// Escape and closing the window end up here as well as Annulla, so the edit begun in the
// constructor is given up in those cases too.
void TDettaglioScadenzaForm::reject() {
  arca::TArcaTable& entry = *FTabelle.ArcaTableSCADENZARIO;
  if (entry.State() == platform::dsEdit || entry.State() == platform::dsInsert) entry.Cancel();
  QDialog::reject();
}

void ApriDettaglioScadenza(TTabellePratica& tabelle) {
  arca::TArcaTable& entries = *tabelle.ArcaTableSCADENZARIO;
  // IsEmpty is tested first because reading TIPO needs a current row; a row with TIPO other than 0
  // does not open the dialog.
  if (entries.IsEmpty() || entries.FieldByName("TIPO")->AsInteger() != 0) return;
  TDettaglioScadenzaForm dialog(tabelle);
  dialog.exec();
}

}  // namespace tessaro
