/*
 * Builds and runs the splash popup. The constructor registers the class and creates a topmost tool
 * window, centred and raised. Painting goes through the splash layout table, with the status
 * label's text replaced by status_. The StartupView calls show the window, update its status, hand
 * over to the main window and destroy it. The window procedure finds the object through the
 * pointer passed to CreateWindowExW.
 */
#include "win32/form_splash.h"

#include "win32/text_conversion.h"

namespace vantrel::win32 {
namespace {

constexpr const wchar_t* kClassName = L"VantrelFormSplash";

}  // namespace

FormSplash::FormSplash(FormMain& main_window) : main_window_(main_window), painter_(ScreenDpi()) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);

  const RECT size = painter_.Rect(layout::kSplashClient);
  const int width = size.right - size.left;
  const int height = size.bottom - size.top;
  // Twips per pixel, scaled by 1000 to stay in integers: at 96 DPI 1440*1000/96 = 15000, so a
  // 1920-pixel-wide screen becomes 1920*15000/1000 = 28800 twips.
  const int twips_per_pixel_x1000 = 1440 * 1000 / ScreenDpi();
  // Placement works in twips, the layout's own unit, and the painter turns the result back into
  // pixels.
  const POINT twips = Placement({GetSystemMetrics(SM_CXSCREEN) * twips_per_pixel_x1000 / 1000,
                                 GetSystemMetrics(SM_CYSCREEN) * twips_per_pixel_x1000 / 1000},
                                {layout::kSplashClient.width, layout::kSplashClient.height});
  // `this` travels as the create parameter so that WindowProc can store it when WM_NCCREATE
  // arrives.
  window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, L"Vantrel", WS_POPUP,
                            painter_.Pixels(twips.x), painter_.Pixels(twips.y), width, height, nullptr, nullptr,
                            window_class.hInstance, this);
}

FormSplash::~FormSplash() {
  // UnloadSplash may already have destroyed the window, so it is destroyed here only if it still
  // exists.
  if (IsWindow(window_)) DestroyWindow(window_);
}

// Example: a 28800x16200-twip screen and a 6000x4000 window give left (28800-6000)/2 = 11400 and
// top (16200-4000)/2 = 6100, less kSplashRaise.
POINT FormSplash::Placement(SIZE screen_twips, SIZE window_twips) {
  return {(screen_twips.cx - window_twips.cx) / 2, (screen_twips.cy - window_twips.cy) / 2 - layout::kSplashRaise};
}

void FormSplash::ShowSplash() {
  ShowWindow(window_, SW_SHOWNOACTIVATE);
  // Raises the window to the top of the topmost band again without moving or sizing it;
  // SW_SHOWNOACTIVATE leaves the focus where it was.
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  UpdateWindow(window_);
}

void FormSplash::SetSplashStatus(std::string_view text) {
  status_ = text;
  // Only the status label's box is invalidated, and erased first with the class brush, so that the
  // old text goes.
  const RECT box = painter_.Rect(layout::Find(layout::SplashWindow(), "Label3")->rect);
  InvalidateRect(window_, &box, TRUE);
  UpdateWindow(window_);  // repainted at once: the pauses do not pump
}

void FormSplash::ShowMainWindow() { main_window_.Show(); }

void FormSplash::UnloadSplash() { DestroyWindow(window_); }

void FormSplash::Paint() {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window_, &paint);
  for (const layout::Control& control : layout::SplashWindow()) {
    if (control.kind == layout::Kind::kButton) continue;  // the panel's button; never on the splash
    // A copy with status_ as its text, so the layout table itself stays unchanged.
    if (control.name == "Label3") {
      layout::Control status = control;
      status.text = status_;
      painter_.Paint(dc, status);
    } else {
      painter_.Paint(dc, control);
    }
  }
  EndPaint(window_, &paint);
}

LRESULT CALLBACK FormSplash::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE carries the create parameters. The object pointer is stored here, and any message
  // that arrives before it finds null and goes to the default procedure.
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  }
  auto* splash = reinterpret_cast<FormSplash*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (splash != nullptr && message == WM_PAINT) {
    // Paint works on window_, so it is taken from the handle this message came with.
    splash->window_ = window;
    splash->Paint();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace vantrel::win32
