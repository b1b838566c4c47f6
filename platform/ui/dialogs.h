// Message boxes and the standard dialogs behind one service, so that tests put a recorder in
// place of the real windows.
#pragma once

#include <optional>
#include <string>

namespace platform {

enum class TMsgDlgType { mtInformation, mtError, mtConfirmation };

// Buttons of a message box, combined with '|'.
enum TMsgDlgBtn : int { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = int;

enum class TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo };

struct TFileDialogOptions {
  std::string Title;
  std::string Filter;      // "Tessaro|*.TQ5" pairs of description and masks ("*.a;*.b")
  std::string DefaultExt;  // without dot; added to a typed name that has none
  std::string InitialDir;
  std::string FileName;  // proposed name
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // Shows a modal message box; closing it without a button gives mrCancel.
  virtual TModalResult MessageDlg(TMsgDlgType type, const std::string& caption,
                                  const std::string& text, TMsgDlgButtons buttons,
                                  TMsgDlgBtn defaultButton) = 0;
  // The system's default beep.
  virtual void Beep() = 0;
  // The chosen file or folder; none when the user cancels.
  virtual std::optional<std::string> OpenFileName(const TFileDialogOptions& options) = 0;
  virtual std::optional<std::string> SaveFileName(const TFileDialogOptions& options) = 0;
  virtual std::optional<std::string> BrowseFolder(const std::string& title,
                                                  const std::string& initialDir) = 0;
  // An input box with a caption, a prompt and a proposed text; the typed text, or none when the
  // user cancels (dialogs without input boxes always cancel).
  virtual std::optional<std::string> InputQuery(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& value) {
    (void)caption, (void)prompt, (void)value;
    return std::nullopt;
  }
};

// The process's dialogs: the ones installed with SetDialogs, else the widget dialogs.
IDialogs& Dialogs();
// Installs dialogs (a test's recorder; null restores the widget dialogs); returns the previous.
IDialogs* SetDialogs(IDialogs* dialogs);

}  // namespace platform
