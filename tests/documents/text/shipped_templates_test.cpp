// The template sources shipped with the program pass through the text control: as ".nrv" files
// they come back unchanged, and the RTF written from them reads in LibreOffice with every
// paragraph's text.
#include <gtest/gtest.h>
#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include "documents/text/text_control_routines.h"
#include "tests/documents/text/libreoffice_runner.h"
#include "tests/documents/text/template_fixture.h"
#include "tests/platform/text/document_summary.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

using platform::TTextControl;

// Gives full paths from the template folder and its Velmaro subfolder; entryList does not descend,
// so a template in a deeper folder would not be tested.
QStringList TemplateSources() {
  QStringList sources;
  for (const QString& folder :
       {QString(TESSARO_TEMPLATES_DIR), QString(TESSARO_TEMPLATES_DIR) + "/Velmaro"})
    for (const QString& name : QDir(folder).entryList({"*.html"}, QDir::Files))
      sources << folder + "/" + name;
  return sources;
}

// Collects the distinct markers. A name starts with a capital and goes on with capitals, digits,
// underscore, dot or hyphen, so "$NOME$" counts and "$nome$" does not.
QSet<QString> Fields(const QString& text) {
  QSet<QString> fields;
  for (const auto& match : QRegularExpression(R"(\$[A-Z][A-Z0-9_.-]*\$)").globalMatch(text))
    fields << match.captured();
  return fields;
}

// Makes texts comparable across programs: line breaks, non-breaking spaces and runs of blanks all
// end up as one space.
QString Folded(QString text) {
  text.replace(QChar::Nbsp, ' ');
  return text.simplified();
}

class ShippedTemplatesTest : public TemplateTest {};

TEST_F(ShippedTemplatesTest, TemplatesComeBackFromTheirNrvFilesUnchanged) {
  const QStringList sources = TemplateSources();
  // Without this minimum a wrong or empty folder would let the loop pass with nothing checked.
  ASSERT_GE(sources.size(), 15);
  platform::TDialogsRecorder dialogs;
  for (const QString& source : sources) {
    TTextControl tx;
    tx.Load(source.toStdString(), 0, platform::tfHTML, false);
    // Proves that the HTML really loaded; two empty documents would otherwise compare as equal.
    ASSERT_FALSE(Fields(QString::fromStdString(tx.Text())).isEmpty()) << source.toStdString();
    TPageRecord record;
    SalvaDocumentoTX(Path("t.nrv"), 0, nullptr, record, false, tx);
    TTextControl read;
    CaricaDocumentoTX(Path("t.nrv"), platform::tfNative, false, nullptr, read, false, record);
    const QStringList expected =
        QString::fromStdString(platform::Summary(tx.Document())).split('\n');
    const QStringList got = QString::fromStdString(platform::Summary(read.Document())).split('\n');
    // Stops at the first difference, since one shifted line would make the following ones differ
    // too. The size check after the loop catches a summary that merely ends early.
    for (qsizetype i = 0; i < std::min(expected.size(), got.size()); ++i)
      if (expected[i] != got[i]) {
        ADD_FAILURE() << source.toStdString() << "\n"
                      << expected[i].toStdString() << "\n"
                      << got[i].toStdString();
        break;
      }
    EXPECT_EQ(expected.size(), got.size()) << source.toStdString();
  }
  EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(ShippedTemplatesTest, RtfOfEveryTemplateReadsInLibreOfficeWithAllItsText) {
  platform::TDialogsRecorder dialogs;
  QStringList rtfFiles;
  std::vector<QStringList> paragraphs;
  for (const QString& source : TemplateSources()) {
    TTextControl tx;
    tx.Load(source.toStdString(), 0, platform::tfHTML, false);
    // The list size before the append is the file's number, so template 0 becomes 0.rtf. The same
    // number later finds paragraphs[0] and out/0.txt.
    const QString rtf = FFolder.filePath(QString::number(rtfFiles.size()) + ".rtf");
    TPageRecord record;
    SalvaDocumentoTX(rtf.toStdString(), 0, nullptr, record, false, tx);
    rtfFiles << rtf;
    QStringList texts;
    for (QTextBlock block = tx.Document().begin(); block.isValid(); block = block.next())
      if (!Folded(block.text()).isEmpty()) texts << Folded(block.text());
    paragraphs.push_back(texts);
  }
  // A message here means that a save failed, so there is no point in starting LibreOffice.
  ASSERT_TRUE(dialogs.Messages.empty());
  QString output;
  // One LibreOffice run converts the whole list.
  ASSERT_TRUE(ConvertWithLibreOffice(FFolder, "txt:Text (encoded):UTF8", rtfFiles, &output))
      << output.toStdString();
  for (qsizetype i = 0; i < rtfFiles.size(); ++i) {
    const QString text = Folded(QString::fromUtf8(
        Contents(FFolder.filePath("out/" + QString::number(i) + ".txt").toStdString())));
    // Looks for each paragraph as a substring of the folded text, so neither order nor repetition
    // is checked.
    for (const QString& paragraph : paragraphs[static_cast<std::size_t>(i)])
      EXPECT_TRUE(text.contains(paragraph)) << i << ": " << paragraph.toStdString();
  }
}

}  // namespace
}  // namespace tessaro
