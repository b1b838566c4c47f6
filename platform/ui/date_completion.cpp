/*
 * Keeps one process-wide completion hook in a function-local static, which starts empty and is
 * built on first use.
 */
#include "platform/ui/date_completion.h"

namespace platform {
namespace {

TDateCompletion& Hook() {
  static TDateCompletion hook;
  return hook;
}

}  // namespace

const TDateCompletion& DateCompletion() {
  return Hook();
}

void SetDateCompletion(TDateCompletion hook) {
  Hook() = std::move(hook);
}

}  // namespace platform
