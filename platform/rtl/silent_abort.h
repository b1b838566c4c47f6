// The silent abort: an exception that ends an operation without an error message. Message boxes
// and the dataset framework pass it by without showing anything.
#pragma once

#include "platform/rtl/sysutils.h"

namespace platform {

class EAbort : public Exception {
 public:
  using Exception::Exception;
};

// Raises EAbort with the text "Operation aborted".
[[noreturn]] inline void Abort() {
  throw EAbort("Operation aborted");
}

}  // namespace platform
