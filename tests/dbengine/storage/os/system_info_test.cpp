/*
 * Compares the system queries with independent sources: uname, std::time, hand-worked tick
 * differences and the expected layout of GUID texts.
 */
#include "dbengine/storage/os/system_info.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <set>

namespace arca {
namespace {

TEST(SystemInfo, VersionAndPlatform) {
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  const long major = std::strtol(name.release, nullptr, 10);
  const int64_t version = OSVersionNumber();
  // strtol stops at the first dot, so a release starting "6.8" gives 6 and accepts 60000 to 69999.
  EXPECT_GE(version, major * 10000);
  EXPECT_LT(version, (major + 1) * 10000);
  EXPECT_EQ(OSPlatformID(), 2);
}

TEST(SystemInfo, ElapsedTicksAcrossAWrap) {
  // The start lies 256 ticks before the 32-bit wrap and the end 256 after it, hence 512.
  EXPECT_EQ(ElapsedTicks(4294967040u, 256u), 512u);
  EXPECT_EQ(ElapsedTicks(1000u, 1500u), 500u);
  EXPECT_EQ(ElapsedTicks(7u, 7u), 0u);
  const uint32_t start = OSGetTickCount();
  EXPECT_LT(ElapsedTicks(start, OSGetTickCount()), 60000u);
}

TEST(SystemInfo, UTCDateTimeMatchesTheSystemClock) {
  const double before = 25569.0 + double(std::time(nullptr)) / 86400.0;
  const double now = OSGetUTCDateTime();
  // std::time drops the fraction of a second, so the upper bound needs one second more.
  const double after = 25569.0 + double(std::time(nullptr) + 1) / 86400.0;
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

TEST(SystemInfo, GUIDTexts) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = NewGUIDString();
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    for (size_t k = 1; k < 37; ++k) {
      if (k == 9 || k == 14 || k == 19 || k == 24)
        EXPECT_EQ(guid[k], '-') << guid;
      else
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[k])) &&
                    !std::islower(static_cast<unsigned char>(guid[k])))
            << guid;
    }
    // Index 15 follows the second hyphen and holds the version digit; index 20 follows the fourth
    // and holds the variant.
    EXPECT_EQ(guid[15], '4') << guid;  // random GUIDs
    EXPECT_NE(std::string("89AB").find(guid[20]), std::string::npos) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace arca
