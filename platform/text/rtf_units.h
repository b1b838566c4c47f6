// Document measures: Qt lays text out in pixels of 1/96 inch, RTF counts twips (1/1440 inch).
#pragma once

#include <cmath>

namespace platform {

constexpr double kTwipsPerPixel = 15.0;

inline int PixelsToTwips(double pixels) {
  return static_cast<int>(std::lround(pixels * kTwipsPerPixel));
}

inline double TwipsToPixels(int twips) {
  return twips / kTwipsPerPixel;
}

}  // namespace platform
