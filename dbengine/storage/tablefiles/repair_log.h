// TRepairLog: where the header repair of the table files writes its findings, one line each.
// The table cursor derives from it and passes the lines to its log callback.
#pragma once

#include <string>

namespace arca {

class TRepairLog {
 public:
  // One finding: a fixed English text, numbers in plain decimal.
  virtual void DoLog(const std::string& LogMessage) = 0;

 protected:
  ~TRepairLog() = default;
};

}  // namespace arca
