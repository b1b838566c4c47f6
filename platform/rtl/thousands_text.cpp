/*
 * Writes numbers with the separators currently in FormatSettings.
 */
#include "platform/rtl/thousands_text.h"

#include <cmath>

#include "platform/rtl/format_settings.h"

namespace platform {

std::string FormatThousands(int64_t value) {
  const bool negative = value < 0;
  // Negating as unsigned also works for the lowest int64, which has no positive counterpart.
  uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
  std::string digits = std::to_string(magnitude);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 a separator goes in where 6 and 3 digits remain.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += FormatSettings().ThousandSeparator;
    text += digits[i];
  }
  return negative ? "-" + text : text;
}

std::string FormatThousandsOneDecimal(double value) {
  // 1234.56 becomes 12346 tenths, giving "1,234.6".
  const int64_t tenths = int64_t(std::llround(value * 10));
  return FormatThousands(tenths / 10) + FormatSettings().DecimalSeparator +
         std::to_string(tenths % 10);
}

}  // namespace platform
