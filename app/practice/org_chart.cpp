/*
 * Builds the privacy organisation chart from the practice's tables and paints it.
 * AggiornaOrganigramma collects names from three sources: responsibility fields of places and
 * hardware, the duties in each subject's INCARICHI, and the rights on the links between data banks
 * and subjects. The result is handed to TOrganigrammaView::Mostra, which keeps it and asks for a
 * repaint; painting reads only that stored chart, never the tables.
 */
#include "app/practice/org_chart.h"

#include <QPainter>
#include <algorithm>
#include <utility>

#include "app/practice/link_routines.h"
#include "app/practice/subjects.h"
#include "platform/data/field.h"

namespace tessaro {
namespace {

// Skips empty names and names already listed, keeping the order of first appearance; the
// comparison is by name, not by IDUNICO.
void Aggiungi(std::vector<std::string>& names, const std::string& name) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
    names.push_back(name);
}

// The names of the subjects that a field of the table's rows points at.
void DaCampo(TTabellePratica& tabelle, arca::TArcaTable& subjects, const std::string& table,
             const char* field, std::vector<std::string>& names) {
  auto rows = TabellaSeparata(tabelle, table);
  // The field object is fetched once and gives the value of whichever row is current; a table
  // without the field adds nothing.
  platform::TField* id = rows->FindField(field);
  if (id == nullptr) return;
  for (rows->First(); !rows->Eof(); rows->Next())
    if (id->AsInteger() > 0 && subjects.Locate("IDUNICO", platform::TVariant(id->AsInteger()), 0))
      Aggiungi(names, subjects.FieldByName("RAGIONESOCIALE")->AsString());
}

// One of the four rights is enough to count the subject as taking part in the processing.
bool HaDiritti(arca::TArcaTable& links) {
  for (const char* right : {"SELEZIONATOL", "SELEZIONATOM", "SELEZIONATOI", "SELEZIONATOC"})
    if (links.FieldByName(right)->AsBoolean()) return true;
  return false;
}

// Names is a borrowed pointer, so the list must outlive the painting of the box.
struct TBox {
  QString Caption;
  const std::vector<std::string>* Names;
  QRectF Rect;
};

// All sizes follow the grid unit, with lower limits that keep text readable in a small widget. At
// unit 8 the title font is int(11.2) = 11 pixels and the names' font 10; at unit 3.2 the limits 9
// and 8 apply.
void DisegnaBox(QPainter& painter, const TBox& box, double unit) {
  painter.setPen(QPen(QColor(60, 90, 140), std::max(1.0, unit * 0.15)));
  painter.setBrush(QColor(236, 242, 250));
  painter.drawRoundedRect(box.Rect, unit * 0.6, unit * 0.6);
  QFont font = painter.font();
  font.setPixelSize(std::max(9, int(unit * 1.4)));
  font.setBold(true);
  painter.setFont(font);
  const QRectF title(box.Rect.left(), box.Rect.top() + unit * 0.4, box.Rect.width(), unit * 2);
  painter.setPen(QColor(30, 50, 90));
  painter.drawText(title, Qt::AlignCenter, box.Caption);
  font.setBold(false);
  font.setPixelSize(std::max(8, int(unit * 1.25)));
  painter.setFont(font);
  QString text;
  for (const std::string& name : *box.Names) {
    if (!text.isEmpty()) text += '\n';
    text += QString::fromStdString(name);
  }
  painter.setPen(Qt::black);
  // The title takes the strip from 0.4 to 2.4 units below the top, so the names start at 2.6.
  painter.drawText(box.Rect.adjusted(unit * 0.6, unit * 2.6, -unit * 0.6, -unit * 0.4),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

}  // namespace

TOrganigramma AggiornaOrganigramma(TTabellePratica& tabelle) {
  TOrganigramma chart;
  auto owner = TabellaSeparata(tabelle, "DATI");
  // A practice without a DATI row keeps the chart's initial Titolare.
  if (!owner->IsEmpty()) chart.Titolare = owner->FieldByName("RAGIONESOCIALE")->AsString();
  auto subjects = TabellaSeparata(tabelle, "SOGGETTI");
  // The three field lookups run before the duties, so their names head the lists that both sources
  // fill.
  DaCampo(tabelle, *subjects, "LUOGHI", "RESPONSABILE", chart.AccessoLocali);
  DaCampo(tabelle, *subjects, "HARDWARE", "RESPONSABILEMANUTENZIONE", chart.Manutenzione);
  DaCampo(tabelle, *subjects, "HARDWARE", "RESPONSABILECREDENZIALI", chart.Credenziali);
  // Ties each duty key to the list it feeds; Backup is filled from here alone.
  const std::pair<const char*, std::vector<std::string>*> appointments[] = {
      {"INCARICHI_4", &chart.Backup},
      {"INCARICHI_3", &chart.AccessoLocali},
      {"INCARICHI_2", &chart.Credenziali},
      {"INCARICHI_1", &chart.Manutenzione}};
  // The lookups above moved this cursor, so the scan starts again from the first subject.
  for (subjects->First(); !subjects->Eof(); subjects->Next()) {
    const int32_t incarichi = subjects->FieldByName("INCARICHI")->AsInteger();
    for (const auto& [key, names] : appointments)
      if (HaIncarico(incarichi, key))
        Aggiungi(*names, subjects->FieldByName("RAGIONESOCIALE")->AsString());
  }
  auto links = TabellaSeparata(tabelle, "IDBANCHEDATI");
  for (links->First(); !links->Eof(); links->Next()) {
    const std::string id = links->FieldByName("IDSOGGETTO")->AsString();
    // A subject linked to several data banks is found once per link, and Aggiungi keeps a single
    // entry.
    if (HaDiritti(*links) &&
        subjects->Locate("IDUNICO", platform::TVariant(int32_t(std::stoi(id))), 0))
      Aggiungi(chart.Trattamento, subjects->FieldByName("RAGIONESOCIALE")->AsString());
  }
  return chart;
}

TOrganigrammaView::TOrganigrammaView(QWidget* parent) : QWidget(parent) {
  setObjectName("cxGroupBoxORGANIGRAMMA");
  setMinimumSize(320, 240);
}

// Takes the chart by value and moves it in, so the view does not depend on the caller's copy.
void TOrganigrammaView::Mostra(TOrganigramma chart) {
  FChart = std::move(chart);
  update();
}

void TOrganigrammaView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), Qt::white);
  // A grid of 100 by 64 units, centred in the widget.
  const double unit = std::min(width() / 100.0, height() / 64.0);
  // Space left over is split evenly on both sides. A widget of 1000 by 600 has unit min(10, 9.375)
  // = 9.375, so the grid is 937.5 wide and starts at x 31.25, y 0.
  const QPointF origin((width() - unit * 100) / 2, (height() - unit * 64) / 2);
  const auto area = [&](double x, double y, double w, double h) {
    return QRectF(origin.x() + x * unit, origin.y() + y * unit, w * unit, h * unit);
  };
  QFont font = painter.font();
  font.setPixelSize(std::max(10, int(unit * 1.8)));
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(area(0, 0, 100, 5), Qt::AlignCenter,
                   "Organigramma delle responsabilità ai fini della tutela della privacy");
  // Wraps the single name in a list so that the controller's box is drawn like the others; it must
  // stay alive until the boxes are painted.
  const std::vector<std::string> owner{FChart.Titolare};
  // The order matters, as the lines below use the indexes: 0 the controller, 1 to 3 the middle
  // row, 4 and 5 the lower row. The middle boxes leave gaps at 32 to 35 and 65 to 68, and the
  // lower lines run through their centres at 33.5 and 66.5, so moving a box means moving those
  // too.
  const TBox boxes[] = {{"Titolare del trattamento", &owner, area(35, 7, 30, 12)},
                        {"Trattamento dei dati", &FChart.Trattamento, area(2, 26, 30, 16)},
                        {"Backup dei dati", &FChart.Backup, area(35, 26, 30, 16)},
                        {"Amministratore di sistema", &FChart.Manutenzione, area(68, 26, 30, 16)},
                        {"Custodia credenziali", &FChart.Credenziali, area(18, 47, 30, 16)},
                        {"Accesso ai locali", &FChart.AccessoLocali, area(52, 47, 30, 16)}};
  painter.setPen(QPen(QColor(60, 90, 140), std::max(1.0, unit * 0.25)));
  const QPointF top = boxes[0].Rect.center();
  // The controller's box ends at 7 + 12 = 19, which puts the bar at 22.5, between it and the
  // middle row at 26.
  const double bar = boxes[0].Rect.bottom() + unit * 3.5;
  painter.drawLine(QPointF(top.x(), boxes[0].Rect.bottom()), QPointF(top.x(), bar));
  painter.drawLine(QPointF(boxes[1].Rect.center().x(), bar),
                   QPointF(boxes[3].Rect.center().x(), bar));
  for (int i = 1; i <= 3; ++i)
    painter.drawLine(QPointF(boxes[i].Rect.center().x(), bar),
                     QPointF(boxes[i].Rect.center().x(), boxes[i].Rect.top()));
  // The lower row hangs from the bar through the gaps between the middle boxes.
  for (double x : {33.5, 66.5})
    painter.drawLine(QPointF(origin.x() + x * unit, bar),
                     QPointF(origin.x() + x * unit, boxes[4].Rect.top()));
  // Drawn after the lines, so that fills and borders lie over the line ends.
  for (const TBox& box : boxes) DisegnaBox(painter, box, unit);
}

}  // namespace tessaro
