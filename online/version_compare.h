// Program versions compared as versions, not as texts: parts separated by '.', each a number
// followed by letters ("2.01p": 2, then 1 with "p"); numbers compare by value ("2.10" is newer
// than "2.9"), then letters in order (no letters first); a missing part counts as 0.
#pragma once

#include <string>

namespace tessaro {

// Negative, zero or positive as a is older than, equal to or newer than b.
int ConfrontaVersioni(const std::string& a, const std::string& b);

}  // namespace tessaro
