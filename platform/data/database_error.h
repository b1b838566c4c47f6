// The data framework's database error: misuse of a dataset, a connection or an engine component
// ("Missing table name", "Cannot perform this operation when the engine is active").
#pragma once

#include "platform/rtl/sysutils.h"

namespace platform {

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform
