/*
 * Keeps the one shared dialog hook, created empty on first use.
 */
#include "platform/data/db_session.h"

namespace platform {

TPasswordDialogHook& PasswordDialogHook() {
  static TPasswordDialogHook hook;
  return hook;
}

}  // namespace platform
