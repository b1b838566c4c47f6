// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_table.h"

#include "app/archive_editors/software_archive_form.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/about/web_links.h"
#include "app/archive_editors/archive_tree.h"
#include "platform/data/field.h"
#include "platform/ui/context_commands.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

constexpr int kCategoriaSoftware = 3;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TArchivioSoftwareForm::TArchivioSoftwareForm()
    : FSoftware(ApriTabellaArchivio("SOFTWARE")),
      FIdSoftware(ApriTabellaArchivio("IDSOFTWARE")),
      FRischi(ApriTabellaArchivio("RISCHI")) {
  setObjectName("ArchivioSoftwareForm");
  setWindowTitle("Elenco degli strumenti software");
  setModal(true);
  resize(900, 560);
  cxDBTreeList1 = new QTreeWidget(this);
  cxDBTreeList1->setHeaderLabels({"STRUTTURA DEL DOCUMENTO"});
  platform::AggiungiComandoContestuale(*cxDBTreeList1, "Appendi software",
                                       [this] { AppendiSoftware(); });
  platform::AggiungiComandoContestuale(*cxDBTreeList1, "Inserisci software",
                                       [this] { InserisciSoftware(); });
  platform::AggiungiComandoContestuale(*cxDBTreeList1, "Duplica software",
                                       [this] { DuplicaSoftware(); });
  platform::AggiungiComandoContestuale(*cxDBTreeList1, "Elimina software",
                                       [this] { EliminaSoftware(); });
  cxGroupBoxDETTAGLI = new QGroupBox("Dati generali", this);
  auto* details = new QFormLayout(cxGroupBoxDETTAGLI);
  cxDBTextEditDESCRIZIONE = new QLineEdit;
  cxDBTextEditVERSIONE = new QLineEdit;
  cxDBTextEditPRODUTTORE = new QLineEdit;
  cxDBTextEditSITOPRODUTTORE = new QLineEdit;
  cxButtonWEB = new QPushButton("...");
  cxDBMemoDESCRIZIONEESTESA = new QPlainTextEdit;
  cxDBMemoNOTE = new QPlainTextEdit;
  auto* site = new QHBoxLayout;
  site->addWidget(cxDBTextEditSITOPRODUTTORE);
  site->addWidget(cxButtonWEB);
  details->addRow("Nome del software:", cxDBTextEditDESCRIZIONE);
  details->addRow("Versione:", cxDBTextEditVERSIONE);
  details->addRow("Produttore:", cxDBTextEditPRODUTTORE);
  details->addRow("Sito WEB del produttore:", site);
  details->addRow("Descrizione:", cxDBMemoDESCRIZIONEESTESA);
  details->addRow("Note", cxDBMemoNOTE);
  cxGridRISCHI = new QTableWidget(0, 2);
  cxGridRISCHI->setHorizontalHeaderLabels({"Rischio", "Selezionato"});
  cxGridRISCHI->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  cxGridRISCHI->setEditTriggers(QAbstractItemView::NoEditTriggers);
  details->addRow(cxGridRISCHI);
  connect(cxGridRISCHI, &QTableWidget::cellDoubleClicked, this,
          [this](int row) { InvertiSelezione(row); });
  connect(cxButtonWEB, &QPushButton::clicked, this, [this] { ApriSitoProduttore(); });
  cxButtonCHIUDI = new QPushButton("Chiudi", this);
  connect(cxButtonCHIUDI, &QPushButton::clicked, this, &QDialog::reject);
  connect(cxDBTreeList1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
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
  Aggiorna();
}

TArchivioSoftwareForm::~TArchivioSoftwareForm() = default;

void TArchivioSoftwareForm::Aggiorna() {
  RiempiAlbero(*cxDBTreeList1, *FSoftware, "DESCRIZIONE", FCorrente);
  MostraDettagli();
}

void TArchivioSoftwareForm::Seleziona(int idUnico) {
  SalvaDettagli();
  FCorrente = idUnico;
  Aggiorna();
}

void TArchivioSoftwareForm::MostraDettagli() {
  const bool item =
      FCorrente != 0 && VaiA(*FSoftware, FCorrente) && Intero(*FSoftware, "PADRE") != 0;
  cxGroupBoxDETTAGLI->setVisible(item);
  if (!item) return;
  const auto text = [this](const char* field) {
    return Q(FSoftware->FieldByName(field)->AsString());
  };
  cxDBTextEditDESCRIZIONE->setText(text("DESCRIZIONE"));
  cxDBTextEditVERSIONE->setText(text("VERSIONE"));
  cxDBTextEditPRODUTTORE->setText(text("PRODUTTORE"));
  cxDBTextEditSITOPRODUTTORE->setText(text("SITOPRODUTTORE"));
  cxDBMemoDESCRIZIONEESTESA->setPlainText(text("DESCRIZIONEESTESA"));
  cxDBMemoNOTE->setPlainText(text("NOTE"));
  // The links of the item, the risk shown by its title.
  cxGridRISCHI->setRowCount(0);
  for (FIdSoftware->First(); !FIdSoftware->Eof(); FIdSoftware->Next()) {
    if (Intero(*FIdSoftware, "ID") != FCorrente) continue;
    const std::string risk = FIdSoftware->FieldByName("IDRISCHIO")->AsString();
    const int row = cxGridRISCHI->rowCount();
    cxGridRISCHI->insertRow(row);
    int id = 0;
    try {
      id = std::stoi(risk);
    } catch (const std::exception&) {
    }
    const QString title =
        VaiA(*FRischi, id) ? Q(FRischi->FieldByName("TITOLO")->AsString()) : Q(risk);
    auto* caption = new QTableWidgetItem(title);
    caption->setData(Qt::UserRole, Q(risk));
    cxGridRISCHI->setItem(row, 0, caption);
    const platform::TField* selected = FIdSoftware->FieldByName("SELEZIONATO");
    cxGridRISCHI->setItem(
        row, 1, new QTableWidgetItem(!selected->IsNull() && selected->AsBoolean() ? "SI" : ""));
  }
}

void TArchivioSoftwareForm::SalvaDettagli() {
  if (!cxGroupBoxDETTAGLI->isVisibleTo(this) || FCorrente == 0 || !VaiA(*FSoftware, FCorrente))
    return;
  const std::pair<const char*, QString> values[] = {
      {"DESCRIZIONE", cxDBTextEditDESCRIZIONE->text()},
      {"VERSIONE", cxDBTextEditVERSIONE->text()},
      {"PRODUTTORE", cxDBTextEditPRODUTTORE->text()},
      {"SITOPRODUTTORE", cxDBTextEditSITOPRODUTTORE->text()},
      {"DESCRIZIONEESTESA", cxDBMemoDESCRIZIONEESTESA->toPlainText()},
      {"NOTE", cxDBMemoNOTE->toPlainText()}};
  bool changed = false;
  for (const auto& [field, value] : values)
    changed |= FSoftware->FieldByName(field)->AsString() != value.toStdString();
  if (!changed) return;
  FSoftware->Edit();
  for (const auto& [field, value] : values)
    FSoftware->FieldByName(field)->SetAsString(value.toStdString());
  FSoftware->Post();
}

int TArchivioSoftwareForm::Categoria() {
  if (FCorrente == 0 || !VaiA(*FSoftware, FCorrente)) return 0;
  const int parent = Intero(*FSoftware, "PADRE");
  return parent == 0 ? FCorrente : parent;
}

void TArchivioSoftwareForm::CollegaRischi(int item) {
  for (FRischi->First(); !FRischi->Eof(); FRischi->Next()) {
    if (Intero(*FRischi, "PADRE") != kCategoriaSoftware || Intero(*FRischi, "TIPO") != 0) continue;
    FIdSoftware->Append();
    FIdSoftware->FieldByName("ID")->SetAsInteger(item);
    FIdSoftware->FieldByName("IDRISCHIO")->SetAsString(std::to_string(Intero(*FRischi, "IDUNICO")));
    FIdSoftware->Post();
  }
}

void TArchivioSoftwareForm::NuovoSoftware(int category, int order) {
  FSoftware->Append();
  FSoftware->FieldByName("PADRE")->SetAsInteger(category);
  FSoftware->FieldByName("TIPO")->SetAsInteger(1);
  if (order > 0) FSoftware->FieldByName("ORDINE")->SetAsInteger(order);
  FSoftware->Post();
  const int item = Intero(*FSoftware, "IDUNICO");
  if (order <= 0) {
    FSoftware->Edit();
    FSoftware->FieldByName("ORDINE")->SetAsInteger(item);
    FSoftware->Post();
  }
  CollegaRischi(item);
  Seleziona(item);
}

void TArchivioSoftwareForm::AppendiSoftware() {
  SalvaDettagli();
  const int category = Categoria();
  if (category != 0) NuovoSoftware(category, 0);
}

void TArchivioSoftwareForm::InserisciSoftware() {
  SalvaDettagli();
  if (FCorrente == 0 || !VaiA(*FSoftware, FCorrente)) return;
  const int parent = Intero(*FSoftware, "PADRE");
  if (parent == 0) return AppendiSoftware();
  const int order = Intero(*FSoftware, "ORDINE");
  std::vector<std::pair<int, int>> shifted;  // ORDINE, IDUNICO from order on
  for (FSoftware->First(); !FSoftware->Eof(); FSoftware->Next())
    if (Intero(*FSoftware, "PADRE") == parent && Intero(*FSoftware, "ORDINE") >= order)
      shifted.emplace_back(Intero(*FSoftware, "ORDINE"), Intero(*FSoftware, "IDUNICO"));
  std::sort(shifted.rbegin(), shifted.rend());
  for (const auto& [ordine, id] : shifted) {
    VaiA(*FSoftware, id);
    FSoftware->Edit();
    FSoftware->FieldByName("ORDINE")->SetAsInteger(ordine + 1);
    FSoftware->Post();
  }
  NuovoSoftware(parent, order);
}

void TArchivioSoftwareForm::DuplicaSoftware() {
  SalvaDettagli();
  if (FCorrente == 0 || !VaiA(*FSoftware, FCorrente) || Intero(*FSoftware, "PADRE") == 0) return;
  // The links first, with the placeholder -1.
  std::vector<std::pair<std::string, platform::TVariant>> links;
  for (FIdSoftware->First(); !FIdSoftware->Eof(); FIdSoftware->Next())
    if (Intero(*FIdSoftware, "ID") == FCorrente)
      links.emplace_back(FIdSoftware->FieldByName("IDRISCHIO")->AsString(),
                         FIdSoftware->FieldByName("SELEZIONATO")->AsVariant());
  for (const auto& [risk, selected] : links) {
    FIdSoftware->Append();
    FIdSoftware->FieldByName("ID")->SetAsInteger(-1);
    FIdSoftware->FieldByName("IDRISCHIO")->SetAsString(risk);
    FIdSoftware->FieldByName("SELEZIONATO")->SetAsVariant(selected);
    FIdSoftware->Post();
  }
  VaiA(*FSoftware, FCorrente);
  std::vector<std::pair<platform::TField*, platform::TVariant>> values;
  for (int i = 0; i < FSoftware->FieldCount(); ++i) {
    platform::TField* field = FSoftware->Fields()[i];
    if (field->DataType() != platform::ftAutoInc) values.emplace_back(field, field->AsVariant());
  }
  FSoftware->Last();
  const int order = Intero(*FSoftware, "ORDINE") + 1;
  FSoftware->Append();
  for (const auto& [field, value] : values) field->SetAsVariant(value);
  FSoftware->FieldByName("ORDINE")->SetAsInteger(order);
  FSoftware->Post();
  const int copy = Intero(*FSoftware, "IDUNICO");
  FIdSoftware->First();
  while (!FIdSoftware->Eof()) {
    if (Intero(*FIdSoftware, "ID") != -1) {
      FIdSoftware->Next();
      continue;
    }
    FIdSoftware->Edit();
    FIdSoftware->FieldByName("ID")->SetAsInteger(copy);
    FIdSoftware->Post();
    FIdSoftware->First();  // the key changed: the row moved
  }
  Seleziona(copy);
}

void TArchivioSoftwareForm::EliminaSoftware() {
  SalvaDettagli();
  if (FCorrente == 0 || !VaiA(*FSoftware, FCorrente) || Intero(*FSoftware, "PADRE") == 0) return;
  if (!platform::ConfermaOkAnnulla("Eliminare il software selezionato?", platform::mbCancel))
    return;
  FIdSoftware->First();
  while (!FIdSoftware->Eof()) {
    if (Intero(*FIdSoftware, "ID") == FCorrente)
      FIdSoftware->Delete();
    else
      FIdSoftware->Next();
  }
  VaiA(*FSoftware, FCorrente);
  FSoftware->Delete();
  FCorrente = 0;
  Aggiorna();
}

void TArchivioSoftwareForm::InvertiSelezione(int row) {
  const QTableWidgetItem* caption = cxGridRISCHI->item(row, 0);
  if (caption == nullptr) return;
  const std::string risk = caption->data(Qt::UserRole).toString().toStdString();
  for (FIdSoftware->First(); !FIdSoftware->Eof(); FIdSoftware->Next()) {
    if (Intero(*FIdSoftware, "ID") != FCorrente ||
        FIdSoftware->FieldByName("IDRISCHIO")->AsString() != risk)
      continue;
    platform::TField* selected = FIdSoftware->FieldByName("SELEZIONATO");
    const bool value = !selected->IsNull() && selected->AsBoolean();
    FIdSoftware->Edit();
    selected->SetAsBoolean(!value);
    FIdSoftware->Post();
    break;
  }
  MostraDettagli();
}

void TArchivioSoftwareForm::ApriSitoProduttore() {
  SalvaDettagli();
  const std::string address = cxDBTextEditSITOPRODUTTORE->text().trimmed().toStdString();
  if (!address.empty()) ApriIndirizzoWeb(address);
}

void TArchivioSoftwareForm::reject() {
  SalvaDettagli();
  QDialog::reject();
}

void ApriArchivioSoftware() {
  TArchivioSoftwareForm form;
  form.exec();
}

}  // namespace tessaro
