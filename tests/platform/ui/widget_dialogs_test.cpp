/*
 * Runs the Qt dialogs for real, without a user. A modal dialog blocks its caller, so each test
 * first queues a zero-delay timer; this fires in the dialog's own event loop, finds the active
 * modal widget, inspects it and closes it, and the blocked call returns. The file filter
 * conversion and the wait cursor are checked without a dialog.
 */
#include "platform/ui/widget_dialogs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/rtl/sysutils.h"
#include "platform/ui/hour_glass.h"

namespace platform {
namespace {

TEST(WidgetDialogsTest, FiltersMatchBothSpellingsOfAMask) {
  EXPECT_EQ(NameFilters("Tessaro|*.TQ5"), QStringList{"Tessaro (*.TQ5 *.tq5)"});
  // Each mask is followed by its other spelling, upper or lower case; "*.*" has no letters and
  // stays single.
  EXPECT_EQ(NameFilters("Documenti|*.rtf;*.DOC|Tutti i file|*.*"),
            (QStringList{"Documenti (*.rtf *.RTF *.DOC *.doc)", "Tutti i file (*.*)"}));
}

// Acts on the message box as soon as it is shown: records its buttons and presses one.
struct TBoxReader {
  QStringList Buttons;
  QString DefaultButton;
  QString Title;
  // Call this before opening the box. The lambda keeps a pointer to the reader, which must
  // therefore live until the box has closed.
  void Press(const QString& text) {
    QTimer::singleShot(0, [this, text] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      Title = box->windowTitle();
      for (QAbstractButton* button : box->buttons()) Buttons << button->text();
      if (box->defaultButton() != nullptr) DefaultButton = box->defaultButton()->text();
      // Clicking returns from the lambda, so the reject below is reached when no button has the
      // given text, accelerator mark included.
      for (QAbstractButton* button : box->buttons())
        if (button->text() == text) return button->click();
      box->reject();  // closing the box
    });
  }
};

TEST(WidgetDialogsTest, MessageBoxesShowItalianButtonsAndGiveTheirResults) {
  TWidgetDialogs dialogs;
  TBoxReader reader;
  reader.Press("&No");
  EXPECT_EQ(dialogs.MessageDlg(TMsgDlgType::mtConfirmation, "Conferma", "Salvare?",
                               mbYes | mbNo | mbCancel, mbYes),
            TModalResult::mrNo);
  EXPECT_EQ(reader.Title, "Conferma");
  EXPECT_EQ(reader.DefaultButton, "&Si");
  EXPECT_TRUE(reader.Buttons.contains("&Si") && reader.Buttons.contains("Annulla"));

  TBoxReader closer;
  // No button has an empty text, so the box is closed without a choice, which must count as
  // Cancel.
  closer.Press("");
  EXPECT_EQ(dialogs.MessageDlg(TMsgDlgType::mtConfirmation, "Conferma", "Salvare?",
                               mbYes | mbNo | mbCancel, mbYes),
            TModalResult::mrCancel);
  TBoxReader ok;
  ok.Press("OK");
  EXPECT_EQ(dialogs.MessageDlg(TMsgDlgType::mtInformation, "Informazione", "Fatto.", mbOK, mbOK),
            TModalResult::mrOk);
  EXPECT_EQ(ok.Buttons, QStringList{"OK"});
}

TEST(WidgetDialogsTest, ASavedNameGetsTheDefaultExtension) {
  QTemporaryDir folder;
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Tessaro (*.TQ5 *.tq5)"});
    // The name is given without an extension, so the ".TQ5" in the result must come from
    // DefaultExt.
    dialog->selectFile("Alfa");
    // accept is protected in QFileDialog, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  TWidgetDialogs dialogs;
  TFileDialogOptions options;
  options.Title = "Salva con nome";
  options.Filter = "Tessaro|*.TQ5";
  options.DefaultExt = "TQ5";
  options.InitialDir = folder.path().toStdString();
  EXPECT_EQ(dialogs.SaveFileName(options), folder.filePath("Alfa.TQ5").toStdString());
}

TEST(HourGlassTest, TheCursorComesBackAlsoWhenAnExceptionLeaves) {
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  try {
    // The exception destroys this object before the handler runs, and that alone must take the
    // wait cursor away.
    const THourGlass hourGlass;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    throw Exception("x");
  } catch (const Exception&) {
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace platform
