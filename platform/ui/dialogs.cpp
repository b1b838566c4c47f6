/*
 * Holds the installed service as a plain pointer that is never deleted here, so the installed
 * object must outlive its use.
 */
#include "platform/ui/dialogs.h"

#include "platform/ui/widget_dialogs.h"

namespace platform {
namespace {

IDialogs* gDialogs = nullptr;

}  // namespace

IDialogs& Dialogs() {
  static TWidgetDialogs widgets;
  return gDialogs != nullptr ? *gDialogs : widgets;
}

IDialogs* SetDialogs(IDialogs* dialogs) {
  IDialogs* previous = gDialogs;
  gDialogs = dialogs;
  return previous;
}

}  // namespace platform
