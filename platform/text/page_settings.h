// Page size and margins in twips (1/1440 inch), as documents carry them.
#pragma once

#include <cstdint>

namespace platform {

constexpr int32_t kA4WidthTwips = 11906;
constexpr int32_t kA4HeightTwips = 16837;
constexpr int32_t kInchTwips = 1440;

struct TPageSettings {
  int32_t Width = kA4WidthTwips;
  int32_t Height = kA4HeightTwips;
  int32_t MarginL = kInchTwips;
  int32_t MarginT = kInchTwips;
  int32_t MarginR = kInchTwips;
  int32_t MarginB = kInchTwips;

  bool operator==(const TPageSettings&) const = default;
};

}  // namespace platform
