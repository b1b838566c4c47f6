// The dialogs as Qt widgets, with Italian button texts.
#pragma once

#include <QStringList>

#include "platform/ui/dialogs.h"

namespace platform {

class TWidgetDialogs : public IDialogs {
 public:
  TModalResult MessageDlg(TMsgDlgType type, const std::string& caption, const std::string& text,
                          TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override;
  void Beep() override;
  std::optional<std::string> OpenFileName(const TFileDialogOptions& options) override;
  std::optional<std::string> SaveFileName(const TFileDialogOptions& options) override;
  std::optional<std::string> BrowseFolder(const std::string& title,
                                          const std::string& initialDir) override;
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& value) override;
};

// "Tessaro|*.TQ5" as Qt's name filters ("Tessaro (*.TQ5 *.tq5)"): each mask also matches its
// lower- and upper-case spelling, as Windows file names would.
QStringList NameFilters(const std::string& filter);

}  // namespace platform
