/*
 * Answers each query from the kernel or the C library and keeps no state between calls, so the
 * functions can be called in any order. Ticks come from the monotonic clock and suit measuring
 * intervals, while the date follows the real-time clock, which can be set back. A failed version
 * query gives 0, whereas a failed GUID raises.
 */
#include "dbengine/storage/os/system_info.h"

#include <sys/random.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/rtl/sysutils.h"

namespace arca {

int64_t OSVersionNumber() {
  utsname name{};
  if (uname(&name) != 0) return 0;
  // release is "major.minor.patch-...".
  char* end = nullptr;
  const long major = std::strtol(name.release, &end, 10);
  long minor = 0, scale = 1;
  if (*end == '.') {
    const char* digits = end + 1;
    size_t count = 0;
    while (digits[count] >= '0' && digits[count] <= '9' && count < 4) ++count;
    for (size_t i = 0; i < count; ++i) minor = minor * 10 + (digits[i] - '0');
    for (size_t i = count; i < 4; ++i) scale *= 10;
  }
  // scale pads the minor digits to four places: release "5.15.0" gives minor 15 and scale 100, so
  // the result is 50000 + 1500 = 51500.
  return int64_t(major) * 10000 + minor * scale;
}

int32_t OSPlatformID() {
  return 2;
}

uint32_t OSGetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

// Unsigned subtraction wraps as the counter does: start 4294967290 and now 5 give 11.
uint32_t ElapsedTicks(uint32_t start, uint32_t now) {
  return now - start;
}

platform::TDateTime OSGetUTCDateTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t msecs = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  constexpr double UnixEpoch = 25569.0;  // 1 January 1970 as a date-time value
  return UnixEpoch + double(msecs) / platform::MSecsPerDay;
}

std::string NewGUIDString() {
  uint8_t bytes[16];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop runs
    // until all 16 are filled.
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw platform::Exception(std::string("Cannot create a GUID: ") + std::strerror(errno));
    }
    filled += size_t(got);
  }
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 38 characters and the terminating null.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace arca
