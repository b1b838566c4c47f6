// The data framework's database error: misuse of a dataset, a connection or an engine component
// ("Missing table name", "Cannot perform this operation when the engine is active").
#pragma once

#include <string>

#include "platform/rtl/sysutils.h"

namespace platform {

class TComponent;

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EDatabaseError with the message, prefixed by the component's name and ": " when a
// component with a name is given.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);

}  // namespace platform
