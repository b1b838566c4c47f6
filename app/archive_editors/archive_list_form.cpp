// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_table.h"

#include "app/archive_editors/archive_list_form.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <vector>

#include "app/settings/settings_globals.h"
#include "platform/data/field.h"
#include "platform/ui/context_commands.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {

// DESCRIZIONE of the table's rows whose PADRE is the list's number, by record number.
class TArchivioListaModel : public QAbstractTableModel {
 public:
  TArchivioListaModel(arca::TArcaTable& table, int padre) : FTable(table), FPadre(padre) {
    Rileggi();
  }

  void Rileggi() {
    beginResetModel();
    FRecord.clear();
    FTable.First();
    while (!FTable.Eof()) {
      if (FTable.FieldByName("PADRE")->AsInteger() == FPadre) FRecord.push_back(FTable.RecNo());
      FTable.Next();
    }
    endResetModel();
  }
  // The table on the record of the row.
  void Vai(int row) {
    if (FTable.RecNo() != FRecord[size_t(row)]) FTable.SetRecNo(FRecord[size_t(row)]);
  }
  // The row of the table's current record, -1 when it is not in the list.
  int Riga() const {
    for (size_t i = 0; i < FRecord.size(); ++i)
      if (FRecord[i] == FTable.RecNo()) return int(i);
    return -1;
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(FRecord.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 1;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const_cast<TArchivioListaModel*>(this)->Vai(index.row());
    return QString::fromStdString(FTable.FieldByName("DESCRIZIONE")->AsString());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section != 0) return {};
    return "DESCRIZIONE";
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !index.isValid()) return false;
    Vai(index.row());
    FTable.Edit();
    FTable.FieldByName("DESCRIZIONE")->SetAsString(value.toString().toStdString());
    FTable.Post();
    emit dataChanged(index, index);
    return true;
  }

 private:
  arca::TArcaTable& FTable;
  int FPadre;
  std::vector<int32_t> FRecord;
};

namespace {

QString Titolo(const std::string& table) {
  if (table == "CATDATI") return "Archivio categorie di dati";
  if (table == "FINALITA") return "Archivio finalità del trattamento";
  if (table == "INTERESSATI") return "Archivio soggetti interessati";
  return "Archivio";
}

}  // namespace

TArchivioCatFinForm::TArchivioCatFinForm(const std::string& tableName, int padre)
    : cTableName(tableName), nPadre(padre), FTabella(std::make_unique<arca::TArcaTable>()) {
  setObjectName("ArchivioCatFinForm");
  setWindowTitle(Titolo(cTableName));
  setModal(true);
  resize(560, 420);
  FTabella->SetDatabaseName(cSystemPath);
  FTabella->SetTableName(cTableName);
  FTabella->Open();
  FModello = std::make_unique<TArchivioListaModel>(*FTabella, nPadre);
  cxGrid1DBTableView1 = new QTableView(this);
  cxGrid1DBTableView1->setObjectName("cxGrid1DBTableView1");
  cxGrid1DBTableView1->setModel(FModello.get());
  cxGrid1DBTableView1->horizontalHeader()->setStretchLastSection(true);
  cxGrid1DBTableView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  const auto azione = [this](const char* caption, const QKeySequence& keys,
                             void (TArchivioCatFinForm::*handler)()) {
    platform::AggiungiComandoContestuale(
        *cxGrid1DBTableView1, caption, [this, handler] { (this->*handler)(); }, keys)
        ->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  };
  azione("Appendi", QKeySequence(Qt::CTRL | Qt::Key_Insert),
         &TArchivioCatFinForm::ActionAppendiExecute);
  azione("Duplica", QKeySequence(Qt::Key_F7), &TArchivioCatFinForm::ActionDuplicaExecute);
  azione("Elimina", QKeySequence(Qt::CTRL | Qt::Key_Delete),
         &TArchivioCatFinForm::ActionEliminaExecute);
  cxButtonCHIUDI = new QPushButton("Chiudi", this);
  cxButtonCHIUDI->setObjectName("cxButtonCHIUDI");
  connect(cxButtonCHIUDI, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(cxGrid1DBTableView1);
  layout->addWidget(cxButtonCHIUDI, 0, Qt::AlignRight);
}

TArchivioCatFinForm::~TArchivioCatFinForm() {
  cxGrid1DBTableView1->setModel(nullptr);
}

int TArchivioCatFinForm::RigaCorrente() const {
  const QModelIndex current = cxGrid1DBTableView1->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TArchivioCatFinForm::ActionAppendiExecute() {
  FTabella->Append();
  FTabella->FieldByName("PADRE")->SetAsInteger(nPadre);
  FTabella->Post();
  FModello->Rileggi();
  FTabella->Last();
  cxGrid1DBTableView1->setCurrentIndex(FModello->index(FModello->rowCount() - 1, 0));
}

void TArchivioCatFinForm::ActionDuplicaExecute() {
  const int row = RigaCorrente();
  if (row < 0) return;
  FModello->Vai(row);
  const std::string descrizione = FTabella->FieldByName("DESCRIZIONE")->AsString();
  FTabella->Append();
  FTabella->FieldByName("PADRE")->SetAsInteger(nPadre);
  FTabella->FieldByName("DESCRIZIONE")->SetAsString(descrizione);
  FTabella->Post();
  FModello->Rileggi();
  cxGrid1DBTableView1->setCurrentIndex(FModello->index(FModello->Riga(), 0));
}

void TArchivioCatFinForm::ActionEliminaExecute() {
  const int row = RigaCorrente();
  if (row < 0 ||
      !platform::ConfermaOkAnnulla("Eliminare il record selezionato?", platform::mbCancel))
    return;
  FModello->Vai(row);
  FTabella->Delete();
  FModello->Rileggi();
}

void TArchivioCatFinForm::reject() {
  if (FTabella->State() == platform::dsEdit || FTabella->State() == platform::dsInsert)
    FTabella->Post();
  QDialog::reject();
}

void ApriArchivioLista(const std::string& tableName, int tableNumber) {
  TArchivioCatFinForm form(tableName, tableNumber);
  form.exec();
}

}  // namespace tessaro
