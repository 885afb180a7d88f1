/*
 * Defines the main window and the splash as constant tables of Control rows and hands them out as
 * spans, with Find looking a row up by name. The tables have static storage, so the spans stay
 * valid for the whole run and nothing is copied per call. Rows that name another row through
 * .label, such as UserName naming Label2, always point to a row of the same table, which Find can
 * resolve. Within each table every name is distinct, so Find's first match is the only one.
 */
#include "client/window_layout.h"

namespace vantrel::layout {
namespace {

// Shared by both sign-up links so their tooltips read the same.
constexpr std::string_view kJoinTip = "Become a Member Today. Click Here!";

// Row order is drawing order, so later rows cover earlier ones: Shape3 (top 600, height 840) is
// drawn over the bottom of Image5 (top 0, height 675). std::to_array sizes the array from its
// rows, so a row can be added without changing a count. At 96 dpi, Pixels turns Image5's 12000
// twips into (12000*96+720)/1440 = 800 pixels.
constexpr auto kMain = std::to_array<Control>({
    {.name = "Shape1", .kind = Kind::kRectangle, .rect = {0, 1080, 10815, 4215}, .fill = 0x6C8ECE, .border = 0x6C8ECE},
    {.name = "Image5", .kind = Kind::kPicture, .rect = {0, 0, 12000, 675}, .text = "banner"},
    {.name = "Shape3", .kind = Kind::kRectangle, .rect = {0, 600, 10575, 840}, .fill = 0x5DB331, .border = 0xFFFFFF},
    {.name = "Image6", .kind = Kind::kPicture, .rect = {0, 5040, 12000, 750}, .text = "footer", .tip = "Submit"},
    {.name = "Label1", .kind = Kind::kLabel, .rect = {1545, 2160, 4575, 375}, .text = "Join Today and Become a Member",
     .points_x100 = 1125, .bold = true},
    {.name = "Image1", .kind = Kind::kPicture, .rect = {1485, 2535, 240, 240}, .text = "bullet"},
    {.name = "Image2", .kind = Kind::kPicture, .rect = {1485, 2865, 240, 240}, .text = "bullet"},
    {.name = "Image3", .kind = Kind::kPicture, .rect = {1485, 3180, 240, 240}, .text = "bullet"},
    {.name = "Image4", .kind = Kind::kPicture, .rect = {1485, 3525, 240, 240}, .text = "bullet"},
    {.name = "Label7", .kind = Kind::kLabel, .rect = {1785, 2565, 4335, 255}, .text = "UNLIMITED access for ALL your computers"},
    {.name = "Label8", .kind = Kind::kLabel, .rect = {1785, 2880, 4935, 255},
     .text = "EASY one click downloads of the most CURRENT drivers"},
    {.name = "Label9", .kind = Kind::kLabel, .rect = {1785, 3195, 5055, 255},
     .text = "NO HASSLE because Vantrel will do the searching"},
    {.name = "Label10", .kind = Kind::kLabel, .rect = {1785, 3540, 5295, 255},
     .text = "ASSURANCE that we are always searching for new updates"},
    {.name = "Shape2", .kind = Kind::kRoundedRectangle, .rect = {7920, 1920, 4455, 3255}, .fill = 0x416CBE, .border = 0xFFFFFF},
    {.name = "Label2", .kind = Kind::kLabel, .rect = {8280, 2880, 1095, 255}, .text = "USERNAME:"},
    {.name = "Label4", .kind = Kind::kLabel, .rect = {8280, 3600, 1215, 255}, .text = "PASSWORD:"},
    {.name = "Label3", .kind = Kind::kLabel, .rect = {8280, 2160, 2055, 255}, .text = "Are You a Member?", .bold = true},
    {.name = "Label12", .kind = Kind::kLabel, .rect = {8280, 2460, 375, 255}, .text = "Yes", .align = Align::kRight, .bold = true},
    {.name = "Label13", .kind = Kind::kLabel, .rect = {9000, 2460, 255, 255}, .text = "No", .align = Align::kRight, .bold = true},
    {.name = "Line1", .kind = Kind::kLine, .rect = {8280, 2685, 2280, 15}, .border = 0xFFFFFF},
    {.name = "UserName", .kind = Kind::kTextBox, .rect = {8280, 3120, 1935, 315}, .tip = "Enter Username", .points_x100 = 900,
     .max_length = 100, .label = "Label2"},
    {.name = "Password", .kind = Kind::kTextBox, .rect = {8280, 3840, 1935, 315}, .tip = "Enter Password", .points_x100 = 900,
     .max_length = 20, .password = true, .label = "Label4"},
    {.name = "OptionYes", .kind = Kind::kOption, .rect = {8640, 2460, 255, 210}, .fill = 0x416CBE, .points_x100 = 900, .bold = true,
     .label = "Label12"},
    {.name = "OptionNo", .kind = Kind::kOption, .rect = {9240, 2460, 255, 210}, .fill = 0x416CBE, .points_x100 = 900, .bold = true,
     .label = "Label13"},
    {.name = "Image8", .kind = Kind::kPicture, .rect = {600, 2160, 720, 720}, .text = "picture"},
    {.name = "Image9", .kind = Kind::kPicture, .rect = {1485, 3855, 240, 240}, .text = "bullet"},
    {.name = "Label5", .kind = Kind::kLabel, .rect = {1785, 3855, 5175, 255},
     .text = "NO RISK Money Back Guarantee! If it exists we will find it"},
    {.name = "SignUpLinkMiddle", .kind = Kind::kLink, .rect = {1560, 4200, 5295, 375},
     .text = "Stop with all the extra HASSLE and sign up today!", .tip = kJoinTip, .target = LinkTarget::kJoin},
    {.name = "ForgotPasswordLink", .kind = Kind::kLink, .rect = {8280, 4320, 2055, 255}, .text = "Forgot Your Password?",
     .tip = "Forgot Your Password. Click Here.", .target = LinkTarget::kPassword},
    {.name = "SignUpLinkRight", .kind = Kind::kLink, .rect = {8280, 4680, 1695, 375}, .text = "Become a Member?",
     .tip = kJoinTip, .target = LinkTarget::kJoin},
    {.name = "ccrpProgressBar", .kind = Kind::kProgressBar, .rect = {2460, 840, 7575, 345}, .fill = kProgressFill,
     .border = 0xA0A0A0},
    {.name = "btnAnalyze", .kind = Kind::kButton, .rect = {480, 840, 2160, 360}, .text = "Run Vantrel"},
});

// Label1 to Label3 are right-aligned and all end at 5655 twips (3000+2655, 3480+2175, 2640+3015),
// so their texts share one right edge.
constexpr auto kSplash = std::to_array<Control>({
    {.name = "Image1", .kind = Kind::kPicture, .rect = {0, 0, 6000, 4125}, .text = "splash"},
    {.name = "Label1", .kind = Kind::kLabel, .rect = {3000, 3360, 2655, 255}, .text = "Vantrel Software", .align = Align::kRight},
    {.name = "Label2", .kind = Kind::kLabel, .rect = {3480, 3135, 2175, 240}, .text = "All rights reserved.",
     .align = Align::kRight},
    {.name = "Label3", .kind = Kind::kLabel, .rect = {2640, 2895, 3015, 255}, .text = "Please Wait...", .align = Align::kRight},
    // Shown only when the form is a plain panel, not the splash.
    {.name = "Command1", .kind = Kind::kButton, .rect = {240, 3240, 1575, 255}, .text = "Command1"},
});

}  // namespace

// Both return views over the static tables, so repeated calls see the same rows.
std::span<const Control> MainWindow() { return kMain; }
std::span<const Control> SplashWindow() { return kSplash; }

// A linear, case-sensitive scan; an empty span, an unknown name, or a name that exists only in the
// other table yields nullptr.
const Control* Find(std::span<const Control> controls, std::string_view name) {
  for (const Control& control : controls) {
    if (control.name == name) return &control;
  }
  return nullptr;
}

}  // namespace vantrel::layout
