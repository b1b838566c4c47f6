// Documents written from a template open in LibreOffice: its headless conversion reads them
// without error, and the fields are gone from what it reads.
#include <gtest/gtest.h>
#include <QRegularExpression>

#include "documents/text/text_control_routines.h"
#include "tests/documents/text/libreoffice_runner.h"
#include "tests/documents/text/template_fixture.h"
#include "tests/platform/text/document_summary.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

using platform::TTextControl;

// A field is a capital letter followed by capitals, digits, underscores, dots or hyphens, between
// two dollar signs. $SOGGETTO.NOMINATIVO$ matches, while an amount such as $5 does not.
const QRegularExpression kField(R"(\$[A-Z][A-Z0-9_.-]*\$)");

class LibreOfficeConversionTest : public TemplateTest {
 protected:
  // The results go to the folder "out" below the fixture's folder, where Out() reads them.
  bool Convert(const QString& target, const QStringList& files, QString* output) {
    return ConvertWithLibreOffice(FFolder, target, files, output);
  }

  QByteArray Out(const QString& name) const {
    return Contents(FFolder.filePath("out/" + name).toStdString());
  }

  // A template with fields, merged with a practice's values and saved in the format.
  void Merge(const std::string& output) {
    TTextControl source;
    platform::BuildSampleDocument(source.Document());
    QTextCursor cursor(&source.Document());
    // The fields go into a new paragraph at the end, so the sample text before them is unchanged.
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    // The same field appears twice in one paragraph, so a replacement that stopped at the first
    // would show.
    cursor.insertText("Incaricato: $SOGGETTO.NOMINATIVO$, $SOGGETTO.NOMINATIVO$");
    TPageRecord record;
    SalvaDocumentoTX(Path("Nomina.nrv"), 0, nullptr, record, false, source);

    TTextControl tx;
    // The template is loaded back from disk, so the fields pass through the native format before
    // they are replaced. The page record read here goes into the output.
    CaricaDocumentoTX(Path("Nomina.nrv"), platform::tfNative, false, nullptr, tx, false, record);
    // The field is named without its dollar signs.
    SostituisciCampo(tx, "DATI.RAGIONESOCIALE", "Alfa S.r.l.");
    SostituisciCampo(tx, "SOGGETTO.NOMINATIVO", "Mario Rossi");
    EXPECT_FALSE(QString::fromStdString(tx.Text()).contains(kField));
    // The arguments are the same for rtf, html and doc, so the extension of the output name
    // decides the format.
    SalvaDocumentoTX(Path(output), 0, nullptr, record, false, tx);
  }
};

TEST_F(LibreOfficeConversionTest, MergedRtfAndHtmlConvertWithoutErrorAndWithoutFields) {
  platform::TDialogsRecorder dialogs;
  Merge("Alfa - Nomina.rtf");
  Merge("Alfa - Nomina.html");
  ASSERT_TRUE(dialogs.Messages.empty());
  const QStringList files{FFolder.filePath("Alfa - Nomina.rtf"),
                          FFolder.filePath("Alfa - Nomina.html")};
  QString output;
  ASSERT_TRUE(Convert("pdf", files, &output)) << output.toStdString();
  EXPECT_TRUE(Out("Alfa - Nomina.pdf").startsWith("%PDF")) << output.toStdString();

  // The target names the text filter and its encoding. Without UTF-8 the dash, the accents and the
  // euro sign checked below could be lost.
  ASSERT_TRUE(Convert("txt:Text (encoded):UTF8", {files[0]}, &output)) << output.toStdString();
  const QString text = QString::fromUtf8(Out("Alfa - Nomina.txt"));
  // Braces and the backslash are control characters in RTF, so they come through only if they were
  // escaped on writing.
  EXPECT_TRUE(text.contains("Il titolare Alfa S.r.l. nomina — città, perciò € {1}\\"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("Incaricato: Mario Rossi, Mario Rossi")) << text.toStdString();
  EXPECT_FALSE(text.contains(kField)) << text.toStdString();
}

TEST_F(LibreOfficeConversionTest, DocIsWrittenThroughLibreOffice) {
  // The recorder has to exist before Merge so that a message raised while saving is caught.
  platform::TDialogsRecorder dialogs;
  Merge("Alfa - Nomina.doc");
  ASSERT_TRUE(dialogs.Messages.empty()) << dialogs.Messages[0].Text;
  // A Word 97 document is an OLE compound file.
  EXPECT_TRUE(Contents(Path("Alfa - Nomina.doc")).startsWith("\xD0\xCF\x11\xE0"));
  QString output;
  // Converting the file back to text shows that it holds the merged values, beyond having the
  // right first bytes.
  ASSERT_TRUE(Convert("txt:Text (encoded):UTF8", {FFolder.filePath("Alfa - Nomina.doc")}, &output))
      << output.toStdString();
  EXPECT_TRUE(QString::fromUtf8(Out("Alfa - Nomina.txt")).contains("Alfa S.r.l."));
}

}  // namespace
}  // namespace tessaro
