// The data framework's database error: misuse of a dataset, a connection or an engine component
// ("Missing table name", "Cannot perform this operation when the engine is active").
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/rtl/sysutils.h"

namespace platform {

class TComponent;

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// A change that a provider or a cached-update apply could not make: the error code of the failure
// and of the previous failure (0 when none).
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(std::string message, int32_t errorCode, int32_t previousError)
      : EDatabaseError(std::move(message)), ErrorCode(errorCode), PreviousError(previousError) {}

  int32_t ErrorCode;
  int32_t PreviousError;
};

// Raises EDatabaseError with the message, prefixed by the component's name and ": " when a
// component with a name is given.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);

}  // namespace platform
