// Formatting tags become character formatting; "$LOGO$" becomes the letterhead picture.
#include "documents/merge/markup_formatting.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextImageFormat>

#include "tests/documents/merge/practice_fixture.h"
#include "tests/platform/text/document_summary.h"

namespace tessaro {
namespace {

// A test stores a letterhead picture with Logo if it needs one, then Formatted loads the text and
// applies the formatting in place. Checks read that same control afterwards through Text, Summary
// or PictureSize.
class MarkupFormattingTest : public PracticeTest {
 protected:
  // The reference is to the fixture's own control, so a later call in the same test replaces the
  // earlier text.
  platform::TTextControl& Formatted(const std::string& text) {
    platform::TTextControl& tx = FAmbiente.Control;
    tx.SetText(text);
    ApplicaFormattazione(tx);
    return tx;
  }
  std::string Summary() { return platform::Summary(FAmbiente.Control.Document()); }

  // An empty array leaves FIGURA unset, which gives a letterhead row without a picture. Call it
  // before Formatted, as the row has to be there when the field is replaced.
  void Logo(const QByteArray& picture) {
    arca::TArcaTable& intestazione = Tabella("INTESTAZIONE", Folder("sistema"));
    intestazione.Append();
    intestazione.FieldByName("RAGIONESOCIALE")->SetAsString("Studio");
    if (!picture.isEmpty())
      dynamic_cast<platform::TBlobField*>(intestazione.FieldByName("FIGURA"))
          ->SetBytes(picture.toStdString());
    intestazione.Post();
    intestazione.Close();
  }
  static QByteArray Png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray data;
    // The buffer writes straight into data, so the array holds the PNG once save returns.
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
  }
  // The width and height of the first picture of the document.
  QSizeF PictureSize() {
    // A picture sits in the text as a fragment with an image format, so the search goes through
    // the fragments of each block.
    for (QTextBlock block = FAmbiente.Control.Document().begin(); block.isValid();
         block = block.next())
      for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat()) {
          const QTextImageFormat format = it.fragment().charFormat().toImageFormat();
          return {format.width(), format.height()};
        }
    // A default QSizeF is (-1, -1), so a document without a picture cannot match an expected size.
    return {};
  }
};

TEST_F(MarkupFormattingTest, TagsBecomeFormattingAndGo) {
  Formatted("Un <BOLD>grassetto</BOLD> e <UNDERLINE>sotto</UNDERLINE> e <ITALIC>corsivo</ITALIC>");
  EXPECT_EQ(FAmbiente.Control.Text(), "Un grassetto e sotto e corsivo");
  EXPECT_EQ(Summary(),
            "L(0,0)[Times New Roman 12]Un [Times New Roman 12 b]grassetto[Times New Roman 12] e "
            "[Times New Roman 12 u]sotto[Times New Roman 12] e [Times New Roman 12 i]corsivo\n");

  // Small lowers the whole range first, then big raises the inner text: back to its size.
  Formatted("<SMALL>piccolo <BIG>normale</BIG></SMALL> fine");
  // In numbers: the outer range goes from 12 to 10 and the inner text from 10 back to 12. The text
  // after the closing tag was never changed, yet it is still listed as a run of its own at 12.
  EXPECT_EQ(Summary(),
            "L(0,0)[Times New Roman 10]piccolo [Times New Roman 12]normale[Times New Roman 12] "
            "fine\n");

  // Kinds nest across lines; an opening tag without a closing one only goes away.
  Formatted("<BOLD><UNDERLINE>Titolo</UNDERLINE>\r\nriga</BOLD> <ITALIC>aperto");
  // The "\r\n" of the input reads back as a single "\n".
  EXPECT_EQ(FAmbiente.Control.Text(), "Titolo\nriga aperto");
  EXPECT_EQ(Summary(),
            "L(0,0)[Times New Roman 12 b u]Titolo\n"
            "L(0,0)[Times New Roman 12 b]riga[Times New Roman 12] aperto\n");
}

TEST_F(MarkupFormattingTest, LogoIsScaledToAtMost200PixelsAndKeptInTheDocument) {
  Logo(Png(400, 100));
  Formatted("$LOGO$\r\nTesto $LOGO$");
  EXPECT_EQ(FAmbiente.Control.Text().find("$LOGO$"), std::string::npos);
  // The longer side, 400, must come down to 200, so the scale is 50 percent and the height goes
  // from 100 to 50. This looks at the first of the two pictures.
  EXPECT_EQ(PictureSize(), QSizeF(200, 50));
  // The mask drops the vertical alignment bits, so the comparison concerns the horizontal
  // alignment alone.
  EXPECT_EQ(
      FAmbiente.Control.Document().begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
      Qt::AlignRight);
  EXPECT_TRUE(FDialogs.Messages.empty());
  // The temporary picture file is gone; the picture travels in the control's own format.
  EXPECT_TRUE(QDir(QString::fromStdString(Folder("temp"))).entryList({"*.BMP"}).isEmpty());
  const std::string saved = Folder("temp") + "/logo.bin";
  FAmbiente.Control.Save(saved, 0, platform::tfNative, false);
  // A second control has no share in the first one's resources, so the picture can be found here
  // only if the saved file carries it.
  platform::TTextControl read;
  read.Load(saved, 0, platform::tfNative, false);
  // Starting from false makes a document without pictures fail. With two pictures, the value kept
  // is that of the last one.
  bool found = false;
  for (QTextBlock block = read.Document().begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat())
        found = !read.Document()
                     .resource(QTextDocument::ImageResource,
                               QUrl(it.fragment().charFormat().toImageFormat().name()))
                     .value<QImage>()
                     .isNull();
  EXPECT_TRUE(found);
}

TEST_F(MarkupFormattingTest, EmptyOrUnreadableLogoRemovesTheFieldOnce) {
  Logo({});
  Formatted("Intestazione $LOGO$ fine");
  // The spaces on both sides of the field stay, hence two in a row.
  EXPECT_EQ(FAmbiente.Control.Text(), "Intestazione  fine");
  EXPECT_TRUE(FDialogs.Messages.empty());

  arca::TArcaTable& intestazione = Tabella("INTESTAZIONE", Folder("sistema"));
  intestazione.Edit();
  dynamic_cast<platform::TBlobField*>(intestazione.FieldByName("FIGURA"))->SetBytes("non immagine");
  intestazione.Post();
  intestazione.Close();
  // Two fields with bytes that are no image give two messages, one for each field.
  Formatted("$LOGO$ e $LOGO$");
  EXPECT_EQ(FAmbiente.Control.Text(), " e ");
  // An assertion that stops the test, because the next line reads the first message.
  ASSERT_EQ(FDialogs.Messages.size(), 2u);
  EXPECT_EQ(FDialogs.Messages[0].Text, "Errore durante la lettura del Logo.");
}

TEST_F(MarkupFormattingTest, WithoutLogoFieldTheLetterheadIsNotOpened) {
  // The archive has no letterhead table at all.
  QDir(QString::fromStdString(Folder("sistema"))).removeRecursively();
  // SetUp did create the table, so it had to be deleted first. Any attempt to open it for this
  // text would now fail.
  Formatted("Nessun logo");
  EXPECT_EQ(FAmbiente.Control.Text(), "Nessun logo");
  EXPECT_TRUE(FDialogs.Messages.empty());
}

}  // namespace
}  // namespace tessaro
