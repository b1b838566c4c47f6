/*
 * Lets the user tick processing registers of a practice and turns their purposes into one bulleted
 * text. The constructor copies descriptions and purposes from BANCHEDATI into the tree, so the
 * table is not needed afterwards. Double click and space both go through InvertiSelezione, which
 * keeps the count of ticked rows that enables OK. OK and Annulla leave their text in cResult,
 * which the function at the end returns.
 */
#include "app/documents_dialog/seleziona_registro_form.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "app/tables/table_routines.h"
#include "dbengine/components/arca_table.h"
#include "platform/data/field.h"

namespace tessaro {
namespace {

constexpr const char* kDatiMancanti = "#DATI-MANCANTI#";

}  // namespace

std::string FinalitaSelezionate(const std::vector<std::string>& finalita) {
  QString joined;
  for (const std::string& text : finalita) joined += QString::fromStdString(text) + "; ";
  // Joining and splitting again breaks up a purpose that itself lists several. "Vendita;
  // Marketing" and "Marketing" give three pieces plus a blank one, and end as "- Marketing" and "-
  // Vendita" on two lines.
  QStringList pieces = joined.split(';', Qt::SkipEmptyParts);
  QCollator collator(QLocale(QLocale::Italian, QLocale::Italy));
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Italian collation without regard to case sets the order; pieces that compare equal keep the
  // order in which they came.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [&collator](const QString& a, const QString& b) { return collator(a, b); });
  QStringList kept;
  for (const QString& piece : pieces) {
    // Trimming comes before the comparison because the join leaves a space in front of later
    // pieces. The comparison is exact, so "Marketing" and "marketing" are both kept.
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty() && !kept.contains(trimmed)) kept.push_back(trimmed);
  }
  // Ticked rows whose purposes are all blank also end here, with the same marker that Annulla
  // gives.
  if (kept.isEmpty()) return kDatiMancanti;
  for (QString& piece : kept) piece = "- " + piece;
  return kept.join("\r\n").toStdString();
}

TSelezionaRegistroAttivitaForm::TSelezionaRegistroAttivitaForm(const TPraticaStampa& fPraticaForm,
                                                               QWidget* parent)
    : QDialog(parent) {
  setObjectName("SelezionaRegistroAttivitaForm");
  setWindowTitle(QString::fromUtf8("Seleziona finalità di trattamento"));
  cxTreeListREGISTRI = new QTreeWidget(this);
  cxTreeListREGISTRI->setObjectName("cxTreeListREGISTRI");
  cxTreeListREGISTRI->setHeaderLabels({"STRUTTURA DEL DOCUMENTO", QString::fromUtf8("Finalità")});
  // The hidden column carries the purpose text of each row to OK, which reads it back from there.
  cxTreeListREGISTRI->setColumnHidden(1, true);
  cxTreeListREGISTRI->setRootIsDecorated(false);
  cxTreeListREGISTRI->installEventFilter(this);
  btnOK = new QPushButton("OK", this);
  btnOK->setEnabled(false);
  btnAnnulla = new QPushButton("Annulla", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnAnnulla);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(cxTreeListREGISTRI);
  layout->addLayout(buttons);
  resize(560, 420);
  connect(btnOK, &QPushButton::clicked, this, [this] { OK(); });
  connect(btnAnnulla, &QPushButton::clicked, this, [this] { Annulla(); });
  connect(cxTreeListREGISTRI, &QTreeWidget::itemDoubleClicked, this,
          [this] { InvertiSelezione(); });

  arca::TArcaTable banchedati;
  banchedati.SetSessionName(fPraticaForm.SessionName);
  ApriTabellaDB(banchedati, nullptr, fPraticaForm.cArchivioPath, "BANCHEDATI", "", false, false);
  for (banchedati.First(); !banchedati.Eof(); banchedati.Next()) {
    auto* node = new QTreeWidgetItem(cxTreeListREGISTRI);
    node->setText(0, QString::fromStdString(banchedati.FieldByName("DESCRIZIONE")->AsString()));
    node->setText(1, QString::fromStdString(banchedati.FieldByName("FINALITA")->AsString()));
    node->setCheckState(0, Qt::Unchecked);
    // Without this flag a click on the box would change the tick behind InvertiSelezione's back,
    // and nSelezionati would no longer match the tree.
    node->setFlags(node->flags() & ~Qt::ItemIsUserCheckable);
  }
  // A current row from the start lets the space key work at once; an empty table leaves none, and
  // InvertiSelezione then does nothing.
  if (cxTreeListREGISTRI->topLevelItemCount() > 0)
    cxTreeListREGISTRI->setCurrentItem(cxTreeListREGISTRI->topLevelItem(0));
}

void TSelezionaRegistroAttivitaForm::InvertiSelezione() {
  QTreeWidgetItem* node = cxTreeListREGISTRI->currentItem();
  if (node == nullptr) return;
  const bool ticked = node->checkState(0) == Qt::Checked;
  node->setCheckState(0, ticked ? Qt::Unchecked : Qt::Checked);
  nSelezionati += ticked ? -1 : 1;
  btnOK->setEnabled(nSelezionati > 0);
}

void TSelezionaRegistroAttivitaForm::OK() {
  std::vector<std::string> finalita;
  // Purposes are gathered in tree order, but FinalitaSelezionate sorts them, so the order of the
  // rows does not reach the result.
  for (int i = 0; i < cxTreeListREGISTRI->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* node = cxTreeListREGISTRI->topLevelItem(i);
    if (node->checkState(0) == Qt::Checked) finalita.push_back(node->text(1).toStdString());
  }
  cResult = FinalitaSelezionate(finalita);
  accept();
}

void TSelezionaRegistroAttivitaForm::Annulla() {
  cResult = kDatiMancanti;
  reject();
}

bool TSelezionaRegistroAttivitaForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cxTreeListREGISTRI && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
    InvertiSelezione();
    // Returning true stops the key here, so the tree does not handle the space as well.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

std::string SelezionaRegistroAttivita(const TPraticaStampa& fPraticaForm) {
  TSelezionaRegistroAttivitaForm form(fPraticaForm);
  // The outcome of exec is not needed, since both buttons put their text in cResult before
  // closing.
  form.exec();
  return form.cResult;
}

}  // namespace tessaro
