/*
 * Checks HandleException, called inside a catch block: it passes the current error to the
 * installed hook, stays silent for Abort, and throws the error again when no hook is set.
 */
#include "platform/rtl/exception_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/silent_abort.h"

namespace platform {
namespace {

TEST(ExceptionHook, TheHookShowsErrorsAbortPassesSilentlyAndWithoutAHookTheErrorRisesAgain) {
  std::vector<std::string> shown;
  const TShowExceptionHook previous =
      SetShowExceptionHook([&](const std::exception& error) { shown.push_back(error.what()); });
  try {
    throw Exception("boom");
  } catch (...) {
    HandleException();
  }
  try {
    Abort();
  } catch (...) {
    HandleException();
  }
  EXPECT_EQ(shown, std::vector<std::string>{"boom"});
  SetShowExceptionHook(nullptr);
  EXPECT_THROW(
      {
        try {
          throw Exception("lost?");
        } catch (...) {
          HandleException();
        }
      },
      Exception);
  // The hook outlives the test, so the one found at the start goes back.
  SetShowExceptionHook(previous);
}

}  // namespace
}  // namespace platform
