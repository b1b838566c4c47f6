/*
 * Shows modal Qt dialogs and turns their outcome into plain values: a TModalResult for a message,
 * an optional string for a file, folder or text, with nullopt standing for a cancelled dialog.
 * Each dialog takes the application's active window as its parent and blocks until the user closes
 * it. Opening and saving share one path, in which RunFileDialog builds a QFileDialog, lets
 * Configure fill it and reduces the selection to one name. The message box is built from the
 * kButtons table.
 */
#include "platform/ui/widget_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {

struct TButtonText {
  TMsgDlgBtn Button;
  const char* Text;
  QMessageBox::ButtonRole Role;
  TModalResult Result;
};

// Row order matters: MessageDlg adds the buttons in this order, and the last one added answers
// Escape. With mbYes and mbNo requested, Escape yields mrNo; moving mbCancel up would change what
// Escape means.
constexpr TButtonText kButtons[] = {
    {mbYes, "&Si", QMessageBox::YesRole, TModalResult::mrYes},
    {mbNo, "&No", QMessageBox::NoRole, TModalResult::mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, TModalResult::mrOk},
    {mbCancel, "Annulla", QMessageBox::RejectRole, TModalResult::mrCancel},
};

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

std::optional<std::string> Chosen(const QString& name) {
  // getExistingDirectory returns an empty name when the user cancels.
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

void Configure(QFileDialog& dialog, const TFileDialogOptions& options) {
  dialog.setWindowTitle(QString::fromStdString(options.Title));
  dialog.setNameFilters(NameFilters(options.Filter));
  dialog.setDefaultSuffix(QString::fromStdString(options.DefaultExt));
  // The folder is set before the name, because selectFile looks up a bare name in the dialog's
  // current folder. An empty folder or name leaves Qt's own choice.
  if (!options.InitialDir.empty()) dialog.setDirectory(QString::fromStdString(options.InitialDir));
  if (!options.FileName.empty()) dialog.selectFile(QString::fromStdString(options.FileName));
}

std::optional<std::string> RunFileDialog(const TFileDialogOptions& options,
                                         QFileDialog::AcceptMode mode) {
  QFileDialog dialog(QApplication::activeWindow());
  Configure(dialog, options);
  dialog.setAcceptMode(mode);
  // Opening demands a file that exists, while saving must also accept a name not yet on disk.
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return Chosen(dialog.selectedFiles().first());
}

}  // namespace

// Walks the '|' parts in pairs of label and masks: "Foto|*.Jpg;*.png" gives one filter, "Foto
// (*.Jpg *.jpg *.JPG *.png *.PNG)". A last part without a partner is dropped, so an empty text
// gives no filters.
QStringList NameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList masks;
    for (const QString& mask : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      for (const QString& spelling : {mask, mask.toLower(), mask.toUpper()})
        if (!masks.contains(spelling)) masks << spelling;
    }
    filters << parts[i] + " (" + masks.join(' ') + ")";
  }
  return filters;
}

TModalResult TWidgetDialogs::MessageDlg(TMsgDlgType type, const std::string& caption,
                                        const std::string& text, TMsgDlgButtons buttons,
                                        TMsgDlgBtn defaultButton) {
  QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::NoButton, QApplication::activeWindow());
  // Escape and the window's close button act as the last button (Cancel, else No, else OK).
  QPushButton* escape = nullptr;
  for (const TButtonText& b : kButtons) {
    if ((buttons & b.Button) == 0) continue;
    QPushButton* button = box.addButton(QString::fromUtf8(b.Text), b.Role);
    button->setProperty("result", static_cast<int>(b.Result));
    if (b.Button == defaultButton) box.setDefaultButton(button);
    escape = button;
  }
  box.setEscapeButton(escape);
  box.exec();
  // The return value of exec is no standard button code for buttons added with their own texts, so
  // the result is read from the property stored on the clicked button.
  QAbstractButton* clicked = box.clickedButton();
  if (clicked == nullptr) return TModalResult::mrCancel;
  return static_cast<TModalResult>(clicked->property("result").toInt());
}

void TWidgetDialogs::Beep() {
  QApplication::beep();
}

std::optional<std::string> TWidgetDialogs::OpenFileName(const TFileDialogOptions& options) {
  return RunFileDialog(options, QFileDialog::AcceptOpen);
}

std::optional<std::string> TWidgetDialogs::SaveFileName(const TFileDialogOptions& options) {
  return RunFileDialog(options, QFileDialog::AcceptSave);
}

std::optional<std::string> TWidgetDialogs::BrowseFolder(const std::string& title,
                                                        const std::string& initialDir) {
  return Chosen(QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                  QString::fromStdString(title),
                                                  QString::fromStdString(initialDir)));
}

std::optional<std::string> TWidgetDialogs::InputQuery(const std::string& caption,
                                                      const std::string& prompt,
                                                      const std::string& value) {
  // The flag separates a cancelled dialog from an empty text that was confirmed; Chosen would turn
  // both into nullopt.
  bool ok = false;
  const QString text = QInputDialog::getText(
      QApplication::activeWindow(), QString::fromStdString(caption), QString::fromStdString(prompt),
      QLineEdit::Normal, QString::fromStdString(value), &ok);
  if (!ok) return std::nullopt;
  return text.toStdString();
}

}  // namespace platform
