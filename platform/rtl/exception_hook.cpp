/*
 * Keeps one process-wide hook and passes the exception being handled to it.
 */
#include "platform/rtl/exception_hook.h"

#include <utility>

#include "platform/rtl/silent_abort.h"

namespace platform {

namespace {

TShowExceptionHook& Hook() {
  static TShowExceptionHook hook;
  return hook;
}

}  // namespace

TShowExceptionHook SetShowExceptionHook(TShowExceptionHook hook) {
  return std::exchange(Hook(), std::move(hook));
}

void HandleException() {
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    // A copy keeps the callable alive if the hook replaces itself while it runs.
    const TShowExceptionHook hook = Hook();
    if (!hook) throw;
    hook(error);
  }
}

}  // namespace platform
