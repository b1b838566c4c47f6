#include "platform/text/html_format.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <cmath>

namespace platform {
namespace {

QString Points(int32_t twips) {
  return QString::number(twips / 20.0, 'f', 2) + "pt";
}

int32_t Twips(const QString& points) {
  return static_cast<int32_t>(std::lround(points.toDouble() * 20));
}

}  // namespace

QByteArray WriteHtml(const QTextDocument& document, const TPageSettings& page) {
  QString html = document.toHtml();
  const QString rule = QString(
                           "<style type=\"text/css\">@page { size: %1 %2; margin: %3 %4 %5 %6; }"
                           "</style>\n")
                           .arg(Points(page.Width), Points(page.Height), Points(page.MarginT),
                                Points(page.MarginR), Points(page.MarginB), Points(page.MarginL));
  const qsizetype head = html.indexOf("</head>");
  html.insert(head >= 0 ? head : 0, rule);
  return html.toUtf8();
}

TPageSettings ReadHtml(const QByteArray& html, QTextDocument& document) {
  const QString text = QString::fromUtf8(html);
  document.setHtml(text);
  // Headings and "small" or "big" text carry relative sizes; a second pass makes them the point
  // sizes that every writer (RTF above all) and the control's own format then keep alike.
  document.setHtml(document.toHtml());
  static const QRegularExpression rule(
      R"(@page\s*\{\s*size:\s*([\d.]+)pt\s+([\d.]+)pt;\s*margin:\s*([\d.]+)pt\s+([\d.]+)pt\s+)"
      R"(([\d.]+)pt\s+([\d.]+)pt)");
  const auto match = rule.match(text);
  if (!match.hasMatch()) return {0, 0, 0, 0, 0, 0};
  return {Twips(match.captured(1)), Twips(match.captured(2)), Twips(match.captured(6)),
          Twips(match.captured(3)), Twips(match.captured(4)), Twips(match.captured(5))};
}

}  // namespace platform
