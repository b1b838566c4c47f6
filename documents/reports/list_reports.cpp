/*
 * Draws the two lists and the chart as A4 PDF pages. Each Stampa function makes a TReportPage,
 * which opens the file and scales the painter so that coordinates are millimetres, and returns
 * false if that fails. The lists then write through a TListReport, whose FY is the current row:
 * Need makes room first, Text draws on the row without moving it, NextLine goes down. The chart
 * has a fixed layout of one page and draws with the painter directly. The PDF is completed when
 * the page object is destroyed on return.
 */
#include "documents/reports/list_reports.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <functional>

namespace tessaro {
namespace {

constexpr double kLeft = 15, kRight = 15, kTop = 20, kBottom = 20;  // mm
const QColor kNavy(0, 0, 128);

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// A page of a report in millimetres: the painter's units are millimetres from the paper's corner.
class TReportPage {
 public:
  TReportPage(const std::string& fileName, QPageLayout::Orientation orientation)
      : FWriter(Q(fileName)) {
    // The resolution is set before painting begins, because the scale below is derived from it:
    // 300 / 25.4 gives 11.81 dots per millimetre. The layout is set before it too, so that it
    // applies to the first page.
    FWriter.setResolution(300);
    FWriter.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0),
                                      QPageLayout::Millimeter));
    FOk = FPainter.begin(&FWriter);
    if (FOk) FPainter.scale(FWriter.resolution() / 25.4, FWriter.resolution() / 25.4);
  }
  ~TReportPage() {
    if (FOk) FPainter.end();
  }
  bool Ok() const { return FOk; }
  QPainter& Painter() { return FPainter; }
  double Width() const { return FWriter.pageLayout().fullRect(QPageLayout::Millimeter).width(); }
  double Height() const { return FWriter.pageLayout().fullRect(QPageLayout::Millimeter).height(); }
  void NewPage() { FWriter.newPage(); }
  // A font of the given points for the painter, whose units are millimetres (the writer resolves
  // point sizes at its 300 dpi before the painter's scale).
  static QFont Font(double points, bool bold = false) {
    QFont font("Arial");
    // 10 points become 0.847, which 300 dpi turns into 3.53 units, and the scale makes these 3.53
    // mm, the true size of 10 points.
    font.setPointSizeF(points * 25.4 / 300);
    font.setBold(bold);
    return font;
  }

 private:
  // Declared before FPainter, so it is destroyed after it; the painter must not outlive its
  // device.
  QPdfWriter FWriter;
  QPainter FPainter;
  bool FOk = false;
};

// A list report: frame, title band and rows from 23 mm below the top margin, new pages when
// fewer than two lines are left.
class TListReport {
 public:
  TListReport(TReportPage& page, QString title) : FPage(page), FTitle(std::move(title)) { Frame(); }
  double Left() const { return kLeft + 2; }
  double Right() const { return FPage.Width() - kRight - 2; }
  // A point is 0.3528 mm and lines are spaced at one and a half times the size: 5.29 mm for 10
  // points, 6.35 mm for 12.
  double LineHeight(double points) const { return points * 0.3528 * 1.5; }
  // Room for lines of the given size, a new page otherwise.
  void Need(int lines, double points) {
    // Only Need changes page, so a caller asks before drawing a block. On a portrait page the
    // limit is 297 - 20 = 277 mm: two 10 point lines still fit at 266 but not at 267.
    if (FY + lines * LineHeight(points) > FPage.Height() - kBottom) {
      FPage.NewPage();
      Frame();
    }
  }
  // Leaves FY alone, so that several columns can share a row. Text wider than the given width is
  // clipped at its edge.
  void Text(double x, double width, const QString& text, double points, bool bold = false,
            const QColor& color = Qt::black) {
    QPainter& painter = FPage.Painter();
    painter.setFont(TReportPage::Font(points, bold));
    painter.setPen(color);
    painter.drawText(QRectF(x, FY, width, LineHeight(points)), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
  }
  void NextLine(double points) { FY += LineHeight(points); }

 private:
  void Frame() {
    QPainter& painter = FPage.Painter();
    painter.setPen(QPen(Qt::black, 0.3));
    const double width = FPage.Width() - kLeft - kRight;
    painter.drawRect(QRectF(kLeft, kTop, width, FPage.Height() - kTop - kBottom));
    painter.drawLine(QPointF(kLeft, kTop + 15), QPointF(kLeft + width, kTop + 15));
    painter.setFont(TReportPage::Font(18));
    painter.setPen(kNavy);
    painter.drawText(QRectF(kLeft, kTop, width, 15), Qt::AlignCenter, FTitle);
    FY = kTop + 23;
  }

  TReportPage& FPage;
  QString FTitle;
  double FY = 0;
};

// At most three wrapped lines of the width in the painter's font, the third ending in " ..." when
// the text is longer. The writer's metrics of the painter's font are in millimetres.
QStringList TreRighe(const QString& text, QPainter& painter, double width) {
  const QFontMetricsF metrics(painter.font(), painter.device());
  QStringList lines;
  QString line;
  const QStringList words = text.simplified().split(' ', Qt::SkipEmptyParts);
  for (int i = 0; i < words.size(); ++i) {
    const QString candidate = line.isEmpty() ? words[i] : line + " " + words[i];
    // A word wider than the whole width still takes a line of its own; without the second test an
    // empty line would be added before it.
    if (metrics.horizontalAdvance(candidate) <= width || line.isEmpty()) {
      line = candidate;
      continue;
    }
    lines << line;
    line = words[i];
    // Reached only with a word still waiting, so a text that exactly fills three lines gets no
    // dots: its third line is added after the loop.
    if (lines.size() == 3) {
      lines[2] += " ...";
      return lines;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

// The items of one type, in their order (a range of the table's primary index).
template <typename TVoce>
std::vector<const TVoce*> DelTipo(const std::vector<TVoce>& items, int tipo) {
  // The pointers refer into items, which must stay unchanged while the group is in use.
  std::vector<const TVoce*> group;
  for (const TVoce& item : items)
    if (item.Tipo == tipo) group.push_back(&item);
  return group;
}

}  // namespace

std::string TestoFrequenza(bool active, int period) {
  if (!active) return "NO";
  static const char* const kPeriodi[] = {" (Agg.to giornaliero)",   " (Agg.to settimanale)",
                                         " (Agg.to quindicinnale)", " (Agg.to mensile)",
                                         " (Agg.to bimestrale)",    " (Agg.to trimestrale)",
                                         " (Agg.to semestrale)",    " (Agg.to annuale)"};
  // Period 4 gives "SI (Agg.to mensile)"; a value outside 1 to 8, such as 0, gives "SI" alone.
  return std::string("SI") + (period >= 1 && period <= 8 ? kPeriodi[period - 1] : "");
}

bool StampaElencoSoftware(const std::vector<TVoceSoftware>& items, const std::string& fileName) {
  TReportPage page(fileName, QPageLayout::Portrait);
  // Checked before the report is built, since its constructor already draws the frame. An empty
  // list passes and gives a page with frame and title only.
  if (!page.Ok()) return false;
  TListReport report(page, "ELENCO SOFTWARE");
  const double column = (report.Right() - report.Left()) / 3;
  const char* const kGruppi[] = {"SISTEMI OPERATIVI", "APPLICAZIONI", "ANTIVIRUS"};
  for (int tipo = 1; tipo <= 3; ++tipo) {
    const auto group = DelTipo(items, tipo);
    if (group.empty()) continue;
    report.Need(3, 12);
    report.Text(report.Left(), report.Right() - report.Left(), kGruppi[tipo - 1], 12, true, kNavy);
    report.NextLine(12);
    const QString headers[] = {" Nome", " Versione", " Produttore"};
    for (int c = 0; c < 3; ++c)
      report.Text(report.Left() + c * column, column, headers[c], 10, true);
    report.NextLine(10);
    for (const TVoceSoftware* item : group) {
      report.Need(2, 10);
      const std::string values[] = {"  " + item->Descrizione, item->Versione, item->Produttore};
      for (int c = 0; c < 3; ++c) report.Text(report.Left() + c * column, column, Q(values[c]), 10);
      report.NextLine(10);
    }
    report.NextLine(10);
  }
  return true;
}

bool StampaElencoHardware(const std::vector<TVoceHardware>& items, const std::string& fileName) {
  TReportPage page(fileName, QPageLayout::Landscape);
  if (!page.Ok()) return false;
  TListReport report(page, "ELENCO HARDWARE");
  const double width = report.Right() - report.Left();
  const double label = 40, value = width / 2 - label;
  const char* const kGruppi[] = {"ELABORATORI", "ALTRO"};
  for (int tipo = 1; tipo <= 2; ++tipo) {
    const auto group = DelTipo(items, tipo);
    if (group.empty()) continue;
    report.Need(3, 12);
    report.Text(report.Left(), width, kGruppi[tipo - 1], 12, true, kNavy);
    report.NextLine(12);
    for (const TVoceHardware* item : group) {
      const std::pair<std::string, std::string> pairs[][2] = {
          {{"Descrizione", item->Descrizione}, {"Ubicazione", item->Ubicazione}},
          {{"Resp. Manutenzione", item->RespManutenzione},
           {"Resp. credenziali", item->RespCredenziali}},
          {{"Produttore", item->Produttore}, {"Modello", item->Modello}},
          {{"Utilizzatore abituale", item->Utilizzatore},
           {"Password", TestoFrequenza(item->Password, item->FrequenzaPassword)}},
          {{"Antivirus", TestoFrequenza(item->Antivirus, item->FrequenzaAntivirus)}, {"", ""}}};
      // An item takes at most 12 lines: these 5 rows, two texts of up to 3 lines and an empty
      // line. Reserving all 63.5 mm up front keeps an item from being split between pages, as
      // nothing below asks for room again.
      report.Need(int(std::size(pairs)) + 7, 10);
      for (const auto& row : pairs) {
        for (int c = 0; c < 2; ++c) {
          const double x = report.Left() + c * (label + value);
          report.Text(x, label, Q(row[c].first), 10, true);
          report.Text(x + label, value, Q(row[c].second), 10);
        }
        report.NextLine(10);
      }
      for (const auto& [caption, text] :
           {std::pair<const char*, std::string>{"Descrizione attività", item->Attivita},
            {"Caratteristiche", item->Caratteristiche}}) {
        report.Text(report.Left(), label, caption, 10, true);
        // TreRighe measures with the painter's current font, so the bold one left by the caption
        // is first replaced by the font the lines are drawn in.
        page.Painter().setFont(TReportPage::Font(10));
        const QStringList lines = TreRighe(Q(text), page.Painter(), width - label);
        // An empty text still takes one line, otherwise the next caption would be drawn over this
        // one.
        for (const QString& line : lines.isEmpty() ? QStringList{""} : lines) {
          report.Text(report.Left() + label, width - label, line, 10);
          report.NextLine(10);
        }
      }
      report.NextLine(10);
    }
  }
  return true;
}

bool StampaOrganigramma(const TOrganigramma& chart, const std::string& fileName) {
  TReportPage page(fileName, QPageLayout::Landscape);
  if (!page.Ok()) return false;
  QPainter& painter = page.Painter();
  const double width = page.Width() - kLeft - kRight;
  painter.setFont(TReportPage::Font(16));
  painter.setPen(kNavy);
  painter.drawText(QRectF(kLeft, kTop, width, 12), Qt::AlignCenter,
                   "ORGANIGRAMMA DELLE RESPONSABILITA' AI FINI DELLA TUTELA DELLA PRIVACY");
  const double line = 5.5, band = 7;
  const auto box = [&painter, line, band](const QRectF& area, const QString& title,
                                          const std::vector<std::string>& names) {
    painter.setPen(QPen(Qt::darkGray, 0.3));
    painter.setBrush(QColor(235, 240, 248));
    painter.drawRect(area);
    painter.setBrush(QColor(110, 110, 110));
    painter.drawRect(QRectF(area.left(), area.top(), area.width(), band));
    painter.setPen(Qt::white);
    painter.setFont(TReportPage::Font(9, true));
    painter.drawText(QRectF(area.left(), area.top(), area.width(), band), Qt::AlignCenter, title);
    painter.setPen(Qt::black);
    painter.setFont(TReportPage::Font(9));
    double y = area.top() + band + 1;
    for (const std::string& name : names) {
      painter.drawText(QRectF(area.left() + 2, y, area.width() - 4, line),
                       Qt::AlignLeft | Qt::AlignVCenter, Q(name));
      y += line;
    }
  };
  // Three names need 7 + 2 + 3 x 5.5 = 25.5 mm; an empty list is given the room of one name, so
  // its box still shows a body.
  const auto height = [line, band](size_t names) {
    return band + 2 + std::max<size_t>(names, 1) * line;
  };
  const double topWidth = 90;
  const QRectF titolare(kLeft + (width - topWidth) / 2, kTop + 18, topWidth, height(1));
  box(titolare, "Titolare del trattamento", {chart.Titolare});
  const std::pair<const char*, const std::vector<std::string>*> roles[] = {
      {"Trattamento dei dati", &chart.Trattamento},
      {"Amministratore di sistema", &chart.Manutenzione},
      {"Backup dei dati", &chart.Backup},
      {"Accesso ai locali", &chart.AccessoLocali},
      {"Custodia delle credenziali", &chart.Credenziali}};
  const double gap = 6, boxWidth = (width - 4 * gap) / 5;
  // The controller's box ends at 52.5 mm, so the role boxes start at 72.5 mm and the horizontal
  // connector runs halfway between, at 62.5 mm.
  const double top = titolare.bottom() + 20;
  const double busY = titolare.bottom() + 10;
  painter.setPen(QPen(Qt::darkGray, 0.4));
  painter.drawLine(QPointF(titolare.center().x(), titolare.bottom()),
                   QPointF(titolare.center().x(), busY));
  painter.drawLine(QPointF(kLeft + boxWidth / 2, busY),
                   QPointF(kLeft + width - boxWidth / 2, busY));
  for (int i = 0; i < 5; ++i) {
    const double x = kLeft + i * (boxWidth + gap);
    // The box function leaves a black pen behind, so the connector's pen is set again on each
    // pass.
    painter.setPen(QPen(Qt::darkGray, 0.4));
    painter.drawLine(QPointF(x + boxWidth / 2, busY), QPointF(x + boxWidth / 2, top));
    // How many names a box can hold above the bottom margin: on A4 landscape 108.5 / 5.5, so 19.
    // Later names are left out of the box; names is a copy, so the chart keeps them all.
    const size_t fit = size_t((page.Height() - kBottom - top - band - 2) / line);
    std::vector<std::string> names = *roles[i].second;
    if (names.size() > fit) names.resize(fit);
    box(QRectF(x, top, boxWidth, height(names.size())), roles[i].first, names);
  }
  return true;
}

}  // namespace tessaro
