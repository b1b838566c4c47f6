// Small system queries of the engine: operating-system version and platform, the millisecond tick
// counter, the UTC date and time, and new GUID texts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

namespace arca {

// The kernel's major and minor version (uname) as a currency value (ten-thousandths) major.minor,
// the minor number becoming the decimal digits: 6.1 for major 6, minor 1.
int64_t OSVersionNumber();

// The platform id: always 2, the NT family (never the Windows 95 family, 1).
int32_t OSPlatformID();

// Milliseconds of the monotonic clock, as a 32-bit count that wraps.
uint32_t OSGetTickCount();
// now - start in 32-bit arithmetic, correct across one wrap.
uint32_t ElapsedTicks(uint32_t start, uint32_t now);

// The current UTC date and time, to the millisecond.
platform::TDateTime OSGetUTCDateTime();

// A new random (version 4) GUID as text in braces with upper-case hexadecimal digits, 38
// characters: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. Raises platform::Exception when the system
// has no random bytes to give.
std::string NewGUIDString();

}  // namespace arca
