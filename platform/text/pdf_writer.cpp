/*
 * Prints a document to PDF in memory, with page measures converted from twips to points (11906 /
 * 20 = 595.3).
 */
#include "platform/text/pdf_writer.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <memory>

namespace platform {

QByteArray WritePdf(const QTextDocument& document, const TPageSettings& page) {
  QByteArray pdf;
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  {
    // The inner scope destroys the writer before pdf is returned, so nothing still writes to the
    // buffer.
    QPdfWriter writer(&buffer);
    const QPageSize size(QSizeF(page.Width / 20.0, page.Height / 20.0), QPageSize::Point, QString(),
                         QPageSize::ExactMatch);
    const QMarginsF margins(page.MarginL / 20.0, page.MarginT / 20.0, page.MarginR / 20.0,
                            page.MarginB / 20.0);
    writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, margins, QPageLayout::Point));
    // Printing a clone leaves the caller's document alone.
    std::unique_ptr<QTextDocument> copy(document.clone());
    copy->print(&writer);
  }
  return pdf;
}

}  // namespace platform
