// Numbers as text with the format settings' thousands separator ("#,##0" and "#,##0.0").
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An integer with thousands separators: 1234567 gives "1,234,567".
std::string FormatThousands(int64_t value);
// A non-negative number rounded to one decimal with thousands separators and the decimal separator.
std::string FormatThousandsOneDecimal(double value);

}  // namespace platform
