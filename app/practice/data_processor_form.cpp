/*
 * Edits an activity's data processors in a three-column grid. The constructor turns the codes text
 * into rows through LeggiResponsabili; each row gets a combo box and two text cells, and Righe
 * reads those back, so the grid itself holds the working state. OK goes through Conferma, which
 * checks the dates, writes both result texts with ScriviResponsabili and only then accepts. The
 * caller reads cResponsabili and cIDResponsabili after exec returns Accepted; Annulla writes
 * neither.
 */
#include "app/practice/data_processor_form.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/rtl/date_time_text.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

enum TColonna { colSoggetto, colData, colOggetto };

}  // namespace

TResponsabiliTrattamentoForm::TResponsabiliTrattamentoForm(const std::string& codes,
                                                           TListaValori offered, QWidget* parent)
    : QDialog(parent), slListaValori(std::move(offered)) {
  setObjectName("ResponsabiliTrattamentoForm");
  setWindowTitle("Selezione soggetti responsabili del trattamento");
  resize(720, 360);
  auto* layout = new QVBoxLayout(this);
  cxGridRTDP = new QTableWidget(0, 3, this);
  cxGridRTDP->setObjectName("cxGridRTDP");
  cxGridRTDP->setHorizontalHeaderLabels(
      {"Responsabile del trattamento", "Data incarico", "Oggetto"});
  cxGridRTDP->horizontalHeader()->setStretchLastSection(true);
  cxGridRTDP->setColumnWidth(colSoggetto, 280);
  cxGridRTDP->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With this policy the context menu is built from the grid's own actions, so adding the two
  // actions below gives both the menu entries and the shortcuts.
  cxGridRTDP->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* appendi = new QAction("Appendi", cxGridRTDP);
  appendi->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  connect(appendi, &QAction::triggered, this, [this] { Appendi(); });
  auto* elimina = new QAction("Elimina", cxGridRTDP);
  elimina->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  connect(elimina, &QAction::triggered, this, [this] { Elimina(); });
  cxGridRTDP->addActions({appendi, elimina});
  layout->addWidget(cxGridRTDP);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("OK", QDialogButtonBox::AcceptRole)->setObjectName("btnOK");
  buttons->addButton("Annulla", QDialogButtonBox::RejectRole)->setObjectName("btnAnnulla");
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Conferma(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // A date that cannot be read raises out of the constructor, before the dialog is shown. An empty
  // text gives no rows, and the user then starts with one blank row.
  for (const TResponsabile& row : LeggiResponsabili(codes)) AggiungiRiga(row);
  if (cxGridRTDP->rowCount() == 0) Appendi();
}

void TResponsabiliTrattamentoForm::AggiungiRiga(const TResponsabile& row) {
  const int index = cxGridRTDP->rowCount();
  cxGridRTDP->insertRow(index);
  auto* subject = new QComboBox(cxGridRTDP);
  subject->addItem("", 0);
  // Each id must read as an integer, since std::stoi throws otherwise.
  for (const auto& [id, name] : slListaValori)
    subject->addItem(QString::fromStdString(name), std::stoi(id));
  // findData gives -1 for a subject that is not offered; max turns that into 0, the blank item.
  subject->setCurrentIndex(std::max(subject->findData(row.IdSoggetto), 0));
  cxGridRTDP->setCellWidget(index, colSoggetto, subject);
  // Both text cells get an item even when empty, because Righe dereferences item() without a null
  // test.
  cxGridRTDP->setItem(index, colData,
                      new QTableWidgetItem(QString::fromStdString(
                          row.Data == 0 ? "" : platform::FormatDateTime("dd/mm/yyyy", row.Data))));
  cxGridRTDP->setItem(index, colOggetto, new QTableWidgetItem(QString::fromStdString(row.Oggetto)));
  cxGridRTDP->setCurrentCell(index, colSoggetto);
}

void TResponsabiliTrattamentoForm::Appendi() {
  AggiungiRiga({});
}

void TResponsabiliTrattamentoForm::Elimina() {
  std::vector<int> rows;
  for (const QModelIndex& index : cxGridRTDP->selectionModel()->selectedRows())
    rows.push_back(index.row());
  if (rows.empty() && cxGridRTDP->currentRow() >= 0) rows.push_back(cxGridRTDP->currentRow());
  if (rows.empty()) return;
  if (rows.size() == 1 &&
      !platform::ConfermaSiNo("Eliminare il soggetto selezionato?", platform::mbNo))
    return;
  // Descending order, because removeRow moves the later rows up: with rows 1 and 3 selected, 3
  // goes first and 1 still means the same row.
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows) cxGridRTDP->removeRow(row);
  cxGridRTDP->clearSelection();
  if (cxGridRTDP->currentRow() >= 0) cxGridRTDP->selectRow(cxGridRTDP->currentRow());
}

std::vector<TResponsabile> TResponsabiliTrattamentoForm::Righe() const {
  std::vector<TResponsabile> rows;
  for (int i = 0; i < cxGridRTDP->rowCount(); ++i) {
    TResponsabile row;
    row.IdSoggetto =
        static_cast<QComboBox*>(cxGridRTDP->cellWidget(i, colSoggetto))->currentData().toInt();
    const std::string date = cxGridRTDP->item(i, colData)->text().trimmed().toStdString();
    // An empty cell leaves Data at 0; any other text must convert, or the whole read stops with
    // the exception.
    if (!date.empty() && !platform::TryStrToDate(date, row.Data))
      throw platform::EConvertError("'" + date + "' is not a valid date");
    row.Oggetto = cxGridRTDP->item(i, colOggetto)->text().left(200).toStdString();
    rows.push_back(row);
  }
  return rows;
}

// All rows are read before anything is written, so one bad date shows the error, keeps the dialog
// open and leaves the result texts as they were.
void TResponsabiliTrattamentoForm::Conferma() {
  std::vector<TResponsabile> rows;
  try {
    rows = Righe();
  } catch (const platform::EConvertError&) {
    platform::MostraErrore("Data non valida");
    return;
  }
  ScriviResponsabili(rows, slListaValori, cResponsabili, cIDResponsabili);
  accept();
}

}  // namespace tessaro
