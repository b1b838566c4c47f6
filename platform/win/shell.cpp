/*
 * Keeps one replaceable shell pointer; the desktop shell behind it is built on the first call of
 * Shell().
 */
#include "platform/win/shell.h"

#include "platform/win/desktop_shell.h"

namespace platform {
namespace {

IShell* gShell = nullptr;

}  // namespace

IShell& Shell() {
  static TDesktopShell desktop;
  return gShell != nullptr ? *gShell : desktop;
}

IShell* SetShell(IShell* shell) {
  IShell* previous = gShell;
  gShell = shell;
  return previous;
}

}  // namespace platform
