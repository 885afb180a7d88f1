#pragma once
// Draws the controls of a layout table that are pictures of themselves
// (shapes, lines, artwork, labels, links, the progress bar), scaled from
// twips to the screen's real DPI.

#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "client/window_layout.h"

namespace vantrel::win32 {

class Painter {
 public:
  explicit Painter(int dpi);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  [[nodiscard]] int Pixels(int twips) const { return layout::Pixels(twips, dpi_); }
  [[nodiscard]] RECT Rect(const layout::Rect& rect) const;
  // Verdana at the control's size; kept for the painter's life.
  HFONT Font(int points_x100, bool bold, bool underline = false);

  void Paint(HDC dc, const layout::Control& control);
  // The progress bar: its fill to `value` (1 to 100) and the caption inside.
  void PaintProgress(HDC dc, const layout::Control& control, int value, const std::wstring& caption);

 private:
  HBITMAP Artwork(const std::wstring& name);

  int dpi_;
  std::map<std::tuple<int, bool, bool>, HFONT> fonts_;
  std::map<std::wstring, HBITMAP> artwork_;
};

// A layout colour (0xRRGGBB) as GDI takes it.
inline COLORREF Rgb(layout::Colour colour) { return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }

// The screen's DPI (96 when it cannot be asked).
int ScreenDpi();

}  // namespace vantrel::win32
