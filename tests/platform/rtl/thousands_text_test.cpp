/*
 * Checks that digits are grouped in threes with the separators the format settings hold at the
 * time of the call, and that the one-decimal form rounds.
 */
#include "platform/rtl/thousands_text.h"

#include "tests/platform/rtl/default_format_settings.h"

namespace platform {
namespace {

using ThousandsText = DefaultFormatSettingsTest;

TEST_F(ThousandsText, GroupsByThreeWithTheSettingsSeparator) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatThousands(value), text) << value;
  FormatSettings().ThousandSeparator = '.';
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FormatThousands(16777216), "16.777.216");
  EXPECT_EQ(FormatThousandsOneDecimal(16.0000009), "16,0");
  // The second decimal rounds the first up: .56 is shown as ,6.
  EXPECT_EQ(FormatThousandsOneDecimal(1234.56), "1.234,6");
}

}  // namespace
}  // namespace platform
