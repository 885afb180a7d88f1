/*
 * Draws layout-table entries with GDI at the painter's DPI. Rect turns twip rectangles into
 * pixels. Fonts and bitmaps are made on first request and cached, keyed by size and style or by
 * resource name. Paint picks the drawing by the entry's kind. SetDpi hands the old caches to the
 * caller, so handles still in use by controls stay alive until they are replaced. Each object
 * selected into a DC is put back when its Selected goes out of scope.
 */
#include "win32/painter.h"

#include <cstdint>
#include <utility>

#include "win32/text_conversion.h"

namespace vantrel::win32 {
namespace {

// Selects a GDI object for its scope.
class Selected {
 public:
  // SelectObject returns the object it replaced, and the destructor puts that object back. Each
  // Selected must be declared after the object it selects, so that it is destroyed first and the
  // object is no longer selected when it is deleted.
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() { SelectObject(dc_, old_); }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// AlphaBlend wants premultiplied colours.
void Premultiply(HBITMAP bitmap) {
  DIBSECTION section{};
  // GetObjectW fills a whole DIBSECTION only for DIB sections, and only 32-bit ones carry alpha;
  // any other bitmap is left as it was loaded.
  if (GetObjectW(bitmap, sizeof(section), &section) != sizeof(section) || section.dsBm.bmBitsPixel != 32) return;
  auto* pixel = static_cast<std::uint8_t*>(section.dsBm.bmBits);
  // bmHeight is negative for top-down bitmaps, so labs gives the row count either way; 32-bit rows
  // need no padding, so the pixels are contiguous.
  const long count = static_cast<long>(section.dsBm.bmWidth) * std::labs(section.dsBm.bmHeight);
  for (long i = 0; i < count; ++i, pixel += 4) {
    const unsigned alpha = pixel[3];
    // The bytes run blue, green, red, alpha; for example 200 with alpha 128 becomes 200*128/255 =
    // 100.
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>(pixel[c] * alpha / 255);
  }
}

}  // namespace

int ScreenDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

Painter::Retired Painter::SetDpi(int dpi) {
  dpi_ = dpi;
  // The caches are moved out and left empty, so Font and ArtworkNamed rebuild at the new DPI.
  return {std::exchange(fonts_, {}), std::exchange(artwork_, {})};
}

RECT Painter::Rect(const layout::Rect& rect) const {
  // Right and bottom add the converted width and height, so the pixel size depends only on the
  // twip size and not on where the box lies.
  return {Pixels(rect.left), Pixels(rect.top), Pixels(rect.left) + Pixels(rect.width), Pixels(rect.top) + Pixels(rect.height)};
}

HFONT Painter::Font(int points_x100, bool bold, bool underline) {
  // operator[] inserts an empty handle on the first request, and that empty handle is what
  // triggers creation; a failed CreateFontW leaves it empty, to be tried again.
  auto& font = fonts_[{points_x100, bold, underline}];
  if (!font) {
    // A negative height asks for the character height. For example, 800 (8 points) at 96 DPI gives
    // MulDiv(800, 96, 7200), rounded to 11, so -11.
    font.Reset(CreateFontW(-MulDiv(points_x100, dpi_, 7200), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                       L"Verdana"));
  }
  return font.Get();
}

HBITMAP Painter::ArtworkNamed(const std::wstring& name) {
  auto& bitmap = artwork_[name];
  if (!bitmap) {
    // The name is a bitmap resource of the program's module. LR_CREATEDIBSECTION keeps the pixels
    // reachable for Premultiply.
    bitmap.Reset(static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (bitmap) Premultiply(bitmap.Get());
  }
  return bitmap.Get();
}

void Painter::Paint(HDC dc, const layout::Control& control) {
  using layout::Kind;
  RECT box = Rect(control.rect);
  switch (control.kind) {
    case Kind::kRectangle:
    case Kind::kRoundedRectangle: {
      const GdiObject<HBRUSH> brush(CreateSolidBrush(Rgb(control.fill)));
      // The rounded rectangle gets a dotted border and the plain one a solid border.
      const GdiObject<HPEN> pen(CreatePen(control.kind == Kind::kRoundedRectangle ? PS_DOT : PS_SOLID, 1, Rgb(control.border)));
      const Selected with_brush(dc, brush.Get());
      const Selected with_pen(dc, pen.Get());
      if (control.kind == Kind::kRoundedRectangle) {
        // The corners use an ellipse of 360 twips (a quarter inch) each way, which is 24 pixels at
        // 96 DPI.
        RoundRect(dc, box.left, box.top, box.right, box.bottom, Pixels(360), Pixels(360));
      } else {
        Rectangle(dc, box.left, box.top, box.right, box.bottom);
      }
      return;
    }
    case Kind::kLine: {
      const GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, Rgb(control.border)));
      const Selected with_pen(dc, pen.Get());
      MoveToEx(dc, box.left, box.top, nullptr);
      // A line is always horizontal along the box's top; the box's height is not used.
      LineTo(dc, box.right, box.top);
      return;
    }
    case Kind::kPicture: {
      // For a picture, the entry's text is the artwork's resource name.
      const HBITMAP bitmap = ArtworkNamed(Wide(control.text));
      BITMAP info{};
      if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) return;
      const HDC source = CreateCompatibleDC(dc);
      {
        const Selected with_bitmap(source, bitmap);
        // AlphaBlend with AC_SRC_ALPHA needs premultiplied pixels, which ArtworkNamed made when it
        // loaded the bitmap.
        if (info.bmBitsPixel == 32) {  // with transparency
          const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
          AlphaBlend(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, source, 0, 0, info.bmWidth,
                     info.bmHeight, blend);
        } else {  // an opaque picture
          // HALFTONE averages pixels when stretching, so a scaled picture keeps its detail.
          SetStretchBltMode(dc, HALFTONE);
          StretchBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, source, 0, 0, info.bmWidth,
                     info.bmHeight, SRCCOPY);
        }
      }
      // The inner scope has already taken the bitmap back out of `source`; the bitmap itself stays
      // in the cache.
      DeleteDC(source);
      return;
    }
    case Kind::kLabel:
    case Kind::kLink: {
      // Links differ from labels only in their underlined font. The font belongs to the cache and
      // is not deleted here.
      const Selected with_font(dc, Font(control.points_x100, control.bold, control.kind == Kind::kLink));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
      const std::wstring text = Wide(control.text);
      const UINT align = control.align == layout::Align::kRight ? DT_RIGHT : DT_LEFT;
      // Text wraps within the box, and DT_NOPREFIX shows '&' as it is.
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, align | DT_WORDBREAK | DT_NOPREFIX);
      return;
    }
    default:
      // Buttons, options and text boxes are real child windows that draw themselves.
      return;  // the window's own child controls
  }
}

void Painter::PaintProgress(HDC dc, const layout::Control& control, int value, const std::wstring& caption) {
  RECT box = Rect(control.rect);
  const GdiObject<HBRUSH> white(CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF)));
  const GdiObject<HBRUSH> border(CreateSolidBrush(Rgb(control.border)));
  const GdiObject<HBRUSH> fill(CreateSolidBrush(Rgb(control.fill)));
  FillRect(dc, &box, static_cast<HBRUSH>(white.Get()));
  RECT filled = box;
  // The fill is proportional: a 200-pixel box at value 37 fills 200*37/100 = 74 pixels.
  filled.right = box.left + (box.right - box.left) * value / 100;
  FillRect(dc, &filled, static_cast<HBRUSH>(fill.Get()));
  // The border is framed last so that the fill cannot cover it.
  FrameRect(dc, &box, static_cast<HBRUSH>(border.Get()));
  // The standard progress control draws no text: the caption is ours.
  const Selected with_font(dc, Font(control.points_x100, false));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, Rgb(layout::kProgressText));
  // DT_VCENTER takes effect only with DT_SINGLELINE, so the caption is centred on one line.
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace vantrel::win32
