// The completion hook of the date editors: called with a typed text that their own input does
// not read as a date; true with the date when the hook completes it.
#pragma once

#include <functional>
#include <string>

namespace platform {

using TDateCompletion = std::function<bool(const std::string& text, double& date)>;

// The installed hook (empty when none is).
const TDateCompletion& DateCompletion();
// Installs a hook (empty removes it).
void SetDateCompletion(TDateCompletion hook);

}  // namespace platform
