#pragma once
// Draws the controls of a layout table that are pictures of themselves
// (shapes, lines, artwork, labels, links, the progress bar), scaled from
// twips to the screen's real DPI.

#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "client/window_layout.h"
#include "win32/owned_handle.h"

namespace vantrel::win32 {

class Painter {
 public:
  using Fonts = std::map<std::tuple<int, bool, bool>, GdiObject<HFONT>>;
  using Artwork = std::map<std::wstring, GdiObject<HBITMAP>>;
  // What a DPI change retires: valid until it goes, so that controls can be
  // given their new fonts first.
  struct Retired {
    Fonts fonts;
    Artwork artwork;
  };

  explicit Painter(int dpi) : dpi_(dpi) {}

  [[nodiscard]] int Dpi() const { return dpi_; }
  // Fonts and artwork are made again at `dpi` when next asked for.
  [[nodiscard]] Retired SetDpi(int dpi);

  [[nodiscard]] int Pixels(int twips) const { return layout::Pixels(twips, dpi_); }
  [[nodiscard]] RECT Rect(const layout::Rect& rect) const;
  // Verdana at the control's size; kept for the painter's life.
  HFONT Font(int points_x100, bool bold, bool underline = false);

  void Paint(HDC dc, const layout::Control& control);
  // The progress bar: its fill to `value` (1 to 100) and the caption inside.
  void PaintProgress(HDC dc, const layout::Control& control, int value, const std::wstring& caption);

 private:
  HBITMAP ArtworkNamed(const std::wstring& name);

  int dpi_;
  Fonts fonts_;
  Artwork artwork_;
};

// A layout colour (0xRRGGBB) as GDI takes it.
inline COLORREF Rgb(layout::Colour colour) { return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }

// The screen's DPI (96 when it cannot be asked).
int ScreenDpi();

}  // namespace vantrel::win32
