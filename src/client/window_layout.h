#pragma once
// The windows' layout as tables, in twips (1/1440 inch; 15 per pixel at
// 96 dpi), with texts and colours: what every front end draws, in this order
// (back to front).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::layout {

inline constexpr int kTwipsPerPixel = 15;

// Pixels at `dpi` (96: 15 twips a pixel), rounded to nearest.
constexpr int Pixels(int twips, int dpi = 96) { return (twips * dpi + 720) / 1440; }

struct Rect {
  int left, top, width, height;  // twips
};

// 0xRRGGBB.
using Colour = std::uint32_t;

enum class Kind {
  kRectangle,         // fill and border
  kRoundedRectangle,  // fill and dotted border
  kLine,              // border colour
  kPicture,           // `text` names the artwork
  kLabel,             // white text
  kLink,              // white underlined text that opens `target`
  kTextBox,           // `max_length` characters; `password` masks them
  kOption,            // an option button of the member group
  kButton,
  kProgressBar,       // value 1 to 100 with a caption drawn inside
};

enum class Align { kLeft, kRight };
enum class LinkTarget { kNone, kJoin, kPassword };

struct Control {
  std::string_view name;
  Kind kind;
  Rect rect;
  std::string_view text = {};
  std::string_view tip = {};
  Colour fill = 0, border = 0;
  Align align = Align::kLeft;
  int points_x100 = 825;  // Verdana 8.25 pt unless said
  bool bold = false;
  int max_length = 0;
  bool password = false;
  LinkTarget target = LinkTarget::kNone;
  std::string_view label = {};  // the label control that names it, for screen readers
};

inline constexpr Rect kMainClient{0, 0, 10530, 5760};
inline constexpr Colour kNonMemberBoxes = 0x5179C4;  // the credential boxes while the member option is off
inline constexpr Colour kMemberBoxes = 0xFFFFFF;
inline constexpr Colour kProgressFill = 0xD7D7D7;
inline constexpr Colour kProgressText = 0x404040;

std::span<const Control> MainWindow();

inline constexpr Rect kSplashClient{0, 0, 5985, 4110};
// Raised this much above the centre of the screen.
inline constexpr int kSplashRaise = 500;
std::span<const Control> SplashWindow();

// The control of `name`; nullptr when there is none.
const Control* Find(std::span<const Control> controls, std::string_view name);

}  // namespace vantrel::layout
