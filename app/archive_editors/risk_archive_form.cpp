// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_table.h"

#include "app/archive_editors/risk_archive_form.h"

#include "app/archive_editors/archive_tree.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "platform/data/field.h"
#include "platform/ui/context_commands.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

constexpr int kSoftware = 3;
const char* const kProbabilita[] = {"Improbabile", "Poco probabile", "Probabile",
                                    "Molto probabile"};
const char* const kEntita[] = {"Lieve", "Medio", "Grave", "Molto grave"};

// "Molto basso (1)" ... "Altissimo (16)" for the product of probability and damage.
QString TestoValutazione(int value) {
  if (value <= 0) return {};
  const char* level = value == 1    ? "Molto basso"
                      : value <= 3  ? "Basso"
                      : value <= 8  ? "Medio"
                      : value <= 12 ? "Alto"
                                    : "Altissimo";
  return QString("%1 (%2)").arg(level).arg(value);
}

QComboBox* Scala(const char* const (&names)[4]) {
  auto* combo = new QComboBox;
  combo->addItem("", "");
  for (int i = 0; i < 4; ++i)
    combo->addItem(QString("%1 - %2").arg(i + 1).arg(names[i]), QString::number(i + 1));
  return combo;
}

}  // namespace

TArchivioRischiForm::TArchivioRischiForm()
    : FRischi(ApriTabellaArchivio("RISCHI")),
      FSoftware(ApriTabellaArchivio("SOFTWARE")),
      FIdSoftware(ApriTabellaArchivio("IDSOFTWARE")) {
  setObjectName("ArchivioRischiForm");
  setWindowTitle("Elenco dei rischi relative misure preventive e correttive");
  setModal(true);
  resize(900, 560);
  cxDBTreeList1 = new QTreeWidget(this);
  cxDBTreeList1->setObjectName("cxDBTreeList1");
  cxDBTreeList1->setHeaderLabels({"STRUTTURA DEL DOCUMENTO"});
  platform::AggiungiComandoContestuale(*cxDBTreeList1, "Appendi rischio",
                                       [this] { AppendiRischio(); });
  platform::AggiungiComandoContestuale(*cxDBTreeList1, "Inserisci rischio",
                                       [this] { InserisciRischio(); });
  platform::AggiungiComandoContestuale(*cxDBTreeList1, "Duplica rischio",
                                       [this] { DuplicaRischio(); });
  platform::AggiungiComandoContestuale(*cxDBTreeList1, "Elimina rischio",
                                       [this] { EliminaRischio(); });
  cxGroupBoxDETTAGLI = new QGroupBox("Dettagli relativi al rischio selezionato", this);
  auto* details = new QFormLayout(cxGroupBoxDETTAGLI);
  cxDBTextEditTITOLO = new QLineEdit;
  cxDBComboBoxPROBABILITA = Scala(kProbabilita);
  cxDBComboBoxENTITA = Scala(kEntita);
  cxDBLabelVALUTAZIONE = new QLabel;
  cxDBMemoDESCRIZIONE = new QPlainTextEdit;
  cxDBMemoMISURE = new QPlainTextEdit;
  details->addRow(" Descrizione breve rischio:", cxDBTextEditTITOLO);
  details->addRow(" Probabilità del rischio:", cxDBComboBoxPROBABILITA);
  details->addRow(" Entità del rischio:", cxDBComboBoxENTITA);
  details->addRow(" Valutazione globale rischio:", cxDBLabelVALUTAZIONE);
  details->addRow(new QLabel("Descrizione particolareggiata del rischio"));
  details->addRow(cxDBMemoDESCRIZIONE);
  details->addRow(new QLabel("Misure preventive e correttive"));
  details->addRow(cxDBMemoMISURE);
  // The risk value follows probability and damage while both hold numbers.
  for (QComboBox* scale : {cxDBComboBoxPROBABILITA, cxDBComboBoxENTITA})
    connect(scale, &QComboBox::currentIndexChanged, this, [this] {
      if (FCaricamento) return;
      const int p = cxDBComboBoxPROBABILITA->currentIndex(), e = cxDBComboBoxENTITA->currentIndex();
      if (p > 0 && e > 0) cxDBLabelVALUTAZIONE->setText(TestoValutazione(p * e));
    });
  cxButtonCHIUDI = new QPushButton("Chiudi", this);
  connect(cxButtonCHIUDI, &QPushButton::clicked, this, &QDialog::reject);
  connect(cxDBTreeList1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (FCaricamento) return;
    SalvaDettagli();
    FCorrente = item != nullptr ? item->data(0, Qt::UserRole).toInt() : 0;
    MostraDettagli();
  });
  auto* body = new QHBoxLayout;
  body->addWidget(cxDBTreeList1, 2);
  body->addWidget(cxGroupBoxDETTAGLI, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addWidget(cxButtonCHIUDI, 0, Qt::AlignRight);
  RiempiAlbero();
  MostraDettagli();
}

TArchivioRischiForm::~TArchivioRischiForm() = default;

bool TArchivioRischiForm::VaiA(int idUnico) {
  return tessaro::VaiA(*FRischi, idUnico);
}

void TArchivioRischiForm::RiempiAlbero() {
  FCaricamento = true;
  tessaro::RiempiAlbero(*cxDBTreeList1, *FRischi, "TITOLO", FCorrente);
  FCaricamento = false;
}

void TArchivioRischiForm::Seleziona(int idUnico) {
  SalvaDettagli();
  FCorrente = idUnico;
  RiempiAlbero();
  MostraDettagli();
}

void TArchivioRischiForm::MostraDettagli() {
  // The details show only for a node below the root level.
  const bool risk = FCorrente != 0 && VaiA(FCorrente) && Intero(*FRischi, "PADRE") != 0;
  cxGroupBoxDETTAGLI->setVisible(risk);
  if (!risk) return;
  FCaricamento = true;
  cxDBTextEditTITOLO->setText(QString::fromStdString(FRischi->FieldByName("TITOLO")->AsString()));
  cxDBComboBoxPROBABILITA->setCurrentIndex(std::max(
      0, cxDBComboBoxPROBABILITA->findData(
             QString::fromStdString(FRischi->FieldByName("PROBABILITARISCHIO")->AsString()))));
  cxDBComboBoxENTITA->setCurrentIndex(std::max(
      0, cxDBComboBoxENTITA->findData(
             QString::fromStdString(FRischi->FieldByName("ENTITADANNORISCHIO")->AsString()))));
  cxDBLabelVALUTAZIONE->setText(TestoValutazione(Intero(*FRischi, "VALUTAZIONERISCHIO")));
  cxDBMemoDESCRIZIONE->setPlainText(
      QString::fromStdString(FRischi->FieldByName("DESCRIZIONE")->AsString()));
  cxDBMemoMISURE->setPlainText(QString::fromStdString(FRischi->FieldByName("MISURE")->AsString()));
  FCaricamento = false;
}

void TArchivioRischiForm::SalvaDettagli() {
  if (!cxGroupBoxDETTAGLI->isVisibleTo(this) || FCorrente == 0 || !VaiA(FCorrente)) return;
  const auto text = [](const QString& value) { return value.toStdString(); };
  const std::pair<const char*, std::string> values[] = {
      {"TITOLO", text(cxDBTextEditTITOLO->text())},
      {"PROBABILITARISCHIO", text(cxDBComboBoxPROBABILITA->currentData().toString())},
      {"ENTITADANNORISCHIO", text(cxDBComboBoxENTITA->currentData().toString())},
      {"DESCRIZIONE", text(cxDBMemoDESCRIZIONE->toPlainText())},
      {"MISURE", text(cxDBMemoMISURE->toPlainText())}};
  bool changed = false;
  for (const auto& [field, value] : values)
    changed |= FRischi->FieldByName(field)->AsString() != value;
  const int p = cxDBComboBoxPROBABILITA->currentIndex(), e = cxDBComboBoxENTITA->currentIndex();
  const bool product = p > 0 && e > 0 && Intero(*FRischi, "VALUTAZIONERISCHIO") != p * e;
  if (!changed && !product) return;
  FRischi->Edit();
  for (const auto& [field, value] : values) FRischi->FieldByName(field)->SetAsString(value);
  if (product) FRischi->FieldByName("VALUTAZIONERISCHIO")->SetAsInteger(p * e);
  FRischi->Post();
}

int TArchivioRischiForm::Categoria() {
  if (FCorrente == 0 || !VaiA(FCorrente)) return 0;
  return Intero(*FRischi, "TIPO") != 0 ? FCorrente : Intero(*FRischi, "PADRE");
}

void TArchivioRischiForm::CollegaSoftware(int risk) {
  for (FSoftware->First(); !FSoftware->Eof(); FSoftware->Next()) {
    if (Intero(*FSoftware, "PADRE") <= 0) continue;
    FIdSoftware->Append();
    FIdSoftware->FieldByName("ID")->SetAsInteger(Intero(*FSoftware, "IDUNICO"));
    FIdSoftware->FieldByName("IDRISCHIO")->SetAsString(std::to_string(risk));
    FIdSoftware->Post();
  }
}

void TArchivioRischiForm::NuovoRischio(int category, int order) {
  FRischi->Append();
  FRischi->FieldByName("ORDINE")->SetAsInteger(order);
  FRischi->FieldByName("PADRE")->SetAsInteger(category);
  FRischi->FieldByName("TIPO")->SetAsInteger(0);
  FRischi->Post();
  const int risk = Intero(*FRischi, "IDUNICO");
  if (category == kSoftware) CollegaSoftware(risk);
  Seleziona(risk);
}

void TArchivioRischiForm::AppendiRischio() {
  SalvaDettagli();
  const int category = Categoria();
  if (category == 0) return;
  FRischi->Last();
  NuovoRischio(category, Intero(*FRischi, "ORDINE") + 1);
}

void TArchivioRischiForm::InserisciRischio() {
  SalvaDettagli();
  if (FCorrente == 0 || !VaiA(FCorrente)) return;
  if (Intero(*FRischi, "TIPO") != 0) return AppendiRischio();
  const int order = Intero(*FRischi, "ORDINE"), parent = Intero(*FRischi, "PADRE");
  std::vector<std::pair<int, int>> shifted;  // ORDINE, IDUNICO of the siblings from order on
  for (FRischi->First(); !FRischi->Eof(); FRischi->Next())
    if (Intero(*FRischi, "PADRE") == parent && Intero(*FRischi, "ORDINE") >= order)
      shifted.emplace_back(Intero(*FRischi, "ORDINE"), Intero(*FRischi, "IDUNICO"));
  std::sort(shifted.rbegin(), shifted.rend());  // from the last backwards
  for (const auto& [ordine, id] : shifted) {
    VaiA(id);
    FRischi->Edit();
    FRischi->FieldByName("ORDINE")->SetAsInteger(ordine + 1);
    FRischi->Post();
  }
  NuovoRischio(parent, order);
}

void TArchivioRischiForm::DuplicaRischio() {
  SalvaDettagli();
  if (FCorrente == 0 || !VaiA(FCorrente) || Intero(*FRischi, "TIPO") != 0) return;
  std::vector<std::pair<platform::TField*, platform::TVariant>> values;
  for (int i = 0; i < FRischi->FieldCount(); ++i) {
    platform::TField* field = FRischi->Fields()[i];
    if (field->DataType() != platform::ftAutoInc) values.emplace_back(field, field->AsVariant());
  }
  FRischi->Append();
  for (const auto& [field, value] : values) field->SetAsVariant(value);
  FRischi->Post();
  const int copy = Intero(*FRischi, "IDUNICO");
  FRischi->Edit();
  FRischi->FieldByName("ORDINE")->SetAsInteger(copy);
  FRischi->Post();
  if (Intero(*FRischi, "PADRE") == kSoftware) CollegaSoftware(copy);
  Seleziona(copy);
}

void TArchivioRischiForm::EliminaRischio() {
  SalvaDettagli();
  if (FCorrente == 0 || !VaiA(FCorrente) || Intero(*FRischi, "TIPO") != 0) return;
  if (!platform::ConfermaOkAnnulla("Eliminare il rischio selezionato?", platform::mbCancel)) return;
  if (Intero(*FRischi, "PADRE") == kSoftware) {
    const std::string risk = std::to_string(FCorrente);
    FIdSoftware->First();
    while (!FIdSoftware->Eof()) {
      if (FIdSoftware->FieldByName("IDRISCHIO")->AsString() == risk)
        FIdSoftware->Delete();
      else
        FIdSoftware->Next();
    }
  }
  VaiA(FCorrente);
  FRischi->Delete();
  FCorrente = 0;
  RiempiAlbero();
  MostraDettagli();
}

void TArchivioRischiForm::reject() {
  SalvaDettagli();
  QDialog::reject();
}

void ApriArchivioRischi() {
  TArchivioRischiForm form;
  form.exec();
}

}  // namespace tessaro
