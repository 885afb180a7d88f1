#pragma once
// Window geometry is given in twips: 1/1440 inch, 15 twips per pixel at 96 dpi.
// Qt scales these logical pixels for high-DPI screens itself.

#include <QRect>
#include <cmath>

namespace vantrel {

inline constexpr int kTwipsPerPixel = 15;

constexpr int PixelsFromTwips(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(PixelsFromTwips(left), PixelsFromTwips(top), PixelsFromTwips(width), PixelsFromTwips(height));
}

}  // namespace vantrel
