/*
 * Builds and runs the Win32 main window from a shared layout table. The constructor registers the
 * class, sizes the frame from the layout at the screen DPI, creates a child window for each
 * interactive layout entry in reading order, and fills the credential boxes from the saved
 * settings. The window paints everything else itself through the painter. The owner-drawn links
 * and the subclassed progress bar paint their own area by shifting the origin and painting the
 * whole layout. The window procedure reaches the form through the pointer stored at WM_NCCREATE,
 * and the analysis run calls back into the progress, busy and transmission methods.
 */
#include "win32/form_main.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "win32/text_conversion.h"

namespace vantrel::win32 {
namespace {

constexpr const wchar_t* kClassName = L"VantrelFormMain";

// Ids count up in creation order, so the first child gets 100 and the fifth 104.
constexpr int kFirstControlId = 100;

// Dereferences the lookup without a check, so the name must exist in the main window's layout.
const layout::Control& Control(std::string_view name) { return *layout::Find(layout::MainWindow(), name); }

}  // namespace

FormMain::FormMain(Services services) : services_(std::move(services)), painter_(ScreenDpi()) {
  // Registers the progress bar class, which must exist before CreateControls creates a
  // PROGRESS_CLASSW child.
  const INITCOMMONCONTROLSEX common{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&common);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
  window_class.hIconSm = window_class.hIcon;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);

  // The brushes live as long as the form, because WM_CTLCOLOR* hands them to the controls for
  // every repaint.
  member_brush_.Reset(CreateSolidBrush(Rgb(layout::kMemberBoxes)));
  non_member_brush_.Reset(CreateSolidBrush(Rgb(layout::kNonMemberBoxes)));
  panel_brush_.Reset(CreateSolidBrush(Rgb(Control("OptionYes").fill)));

  // A fixed single border with a close box and no minimise or maximise box.
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  // AdjustWindowRectEx grows the layout's client rectangle to the outer frame, so the client area
  // comes out exactly the layout size at this DPI.
  RECT frame = painter_.Rect(layout::kMainClient);
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Centred on the primary screen: a 600-pixel-wide frame on a 1920-pixel screen starts at x 660.
  // Passing this lets WindowProc store the form at WM_NCCREATE, before this call returns.
  window_ = CreateWindowExW(0, kClassName, L"Vantrel", kStyle, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                            (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr,
                            window_class.hInstance, this);

  UploadExchange::Hooks hooks{[this](std::string_view message) { ShowFailure(message); }, [this] { PumpEvents(); },
                              services_.launcher, {}};
  upload_ = std::make_unique<UploadExchange>(services_.settings, services_.addresses, transport_, hooks, install_guid_);
  // Load must come after CreateControls, since it writes into the boxes and the option buttons.
  CreateControls();
  Load();
}

FormMain::~FormMain() {
  // The exchange, whose hooks call back into this form, goes before the window does.
  upload_.reset();
  // WM_CLOSE may already have destroyed the window.
  if (IsWindow(window_)) DestroyWindow(window_);
}

void FormMain::Show() {
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  // The analyze button gets the first focus, so Enter starts the run.
  SetFocus(controls_.analyze);
}

// Returns true when the message was consumed and must not be dispatched.
bool FormMain::TranslateDialogKey(MSG& message) {
  // Enter on a focused link opens it, as Space does.
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
    if (const layout::Control* link = LinkOf(message.hwnd)) {
      OpenLink(*link);
      return true;
    }
  }
  // Gives the window dialog keys: Tab, the arrows inside the option group, and Enter for the
  // default button named by DM_GETDEFID.
  return IsDialogMessageW(window_, &message) != FALSE;
}

void FormMain::CreateControls() {
  bool first_option = true;
  // Created, and so tabbed through, in the order a person reads the window:
  // top to bottom, then left to right.
  std::vector<const layout::Control*> reading_order;
  for (const layout::Control& control : layout::MainWindow()) reading_order.push_back(&control);
  // Sorted by (top, left), and stable, so entries at the same spot keep their layout order:
  // (10,200) comes after (10,50).
  std::ranges::stable_sort(reading_order, {}, [](const layout::Control* c) { return std::pair(c->rect.top, c->rect.left); });
  for (const layout::Control* entry : reading_order) {
    const layout::Control& control = *entry;
    const layout::Control* label = control.label.empty() ? nullptr : &Control(control.label);
    // The member options are one group, walked with the arrows.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (control.kind == layout::Kind::kOption ? 0 : WS_GROUP);
    switch (control.kind) {
      case layout::Kind::kTextBox:
        // Screen readers name a box by the label just before it among the window's children.
        if (label != nullptr) {
          // Created just before its box, so it directly precedes the box in the children's order.
          CreateChild({label}, L"STATIC",
                      WS_CHILD | WS_VISIBLE | SS_NOPREFIX | (label->align == layout::Align::kRight ? SS_RIGHT : SS_LEFT));
        }
        CreateChild({&control}, L"EDIT", style | WS_BORDER | ES_AUTOHSCROLL | (control.password ? ES_PASSWORD : 0));
        break;
      case layout::Kind::kOption:
        // Its label drawn by the option itself, to its left as in the layout.
        CreateChild({&control, label}, L"BUTTON",
                    style | BS_AUTORADIOBUTTON | (first_option ? WS_GROUP : 0) | (label != nullptr ? BS_LEFTTEXT | BS_RIGHT : 0));
        first_option = false;
        break;
      case layout::Kind::kLink:
        // Drawn as before, but a control: Tab reaches it, Enter and Space open it, screen readers read it.
        CreateChild({&control}, L"BUTTON", style | BS_OWNERDRAW);
        break;
      case layout::Kind::kProgressBar:
        // A real progress bar for screen readers (its value and, as its name, the caption), drawn as before.
        CreateChild({&control}, PROGRESS_CLASSW, WS_CHILD | WS_VISIBLE);
        break;
      case layout::Kind::kButton:
        // The run is the window's default: Enter presses it while it is enabled.
        CreateChild({&control}, L"BUTTON", style | (control.name == "btnAnalyze" ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
        break;
      default:
        break;  // painted by the window itself
    }
  }
  // Subclassed so that its painting goes through ProgressProc, with the form passed as the
  // reference data.
  SetWindowSubclass(controls_.progress, ProgressProc, 0, reinterpret_cast<DWORD_PTR>(this));
  SendMessageW(controls_.progress, PBM_SETRANGE32, 0, 100);
  SendMessageW(controls_.progress, PBM_SETPOS, static_cast<WPARAM>(progress_value_), 0);
  // No-member is the default; Load switches to the member option when both saved fields are
  // present.
  SendMessageW(controls_.option_no, BM_SETCHECK, BST_CHECKED, 0);
  SetCredentialBoxes(false);
}

void FormMain::CreateChild(const Child& child, const wchar_t* window_class, DWORD style) {
  const RECT box = BoxOf(child);
  // Taken from the size before push_back, so a child's index in children_ plus 100 is its id.
  const int id = kFirstControlId + static_cast<int>(children_.size());
  const HWND window = CreateWindowExW(0, window_class, Wide(child.Shown().text).c_str(), style, box.left, box.top,
                                      box.right - box.left, box.bottom - box.top, window_,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(child)), TRUE);
  // Only positive lengths set a limit; zero keeps the control's default.
  if (child.control->max_length > 0) SendMessageW(window, EM_SETLIMITTEXT, static_cast<WPARAM>(child.control->max_length), 0);
  controls_.Keep(child.control->name, window);
  // children_ keeps each entry, its own label and its handle, for DPI relayout and for the handle
  // lookups.
  children_.push_back({child.control, child.own_label, window});
}

RECT FormMain::BoxOf(const Child& child) const {
  RECT box = painter_.Rect(child.control->rect);
  // Widened sideways only: an option at 200..216 with its label at 100..190 gets 100..216, at the
  // option's height.
  if (child.own_label != nullptr) {  // widened to its label, as high as before: the line below stays clear
    const RECT label = painter_.Rect(child.own_label->rect);
    box.left = std::min(box.left, label.left);
    box.right = std::max(box.right, label.right);
  }
  return box;
}

HFONT FormMain::FontOf(const Child& child) { return painter_.Font(child.Shown().points_x100, child.Shown().bold); }

void FormMain::OnDpiChanged(int dpi, const RECT& suggested) {
  // The old fonts stay alive until this method ends, after every child has been given its new
  // font.
  const Painter::Retired retired = painter_.SetDpi(dpi);  // in use by the controls until they have new fonts
  for (const Child& child : children_) {
    const RECT box = BoxOf(child);
    // Moved without repainting; one RedrawWindow below repaints everything at once.
    MoveWindow(child.window, box.left, box.top, box.right - box.left, box.bottom - box.top, FALSE);
    SendMessageW(child.window, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(child)), FALSE);
  }
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void FormMain::Load() {
  const std::string user = services_.settings.LoadSavedUserName();
  const std::string password = services_.settings.LoadSavedPassword();
  SetWindowTextW(controls_.user_name, Wide(user).c_str());
  SetWindowTextW(controls_.password, Wide(password).c_str());
  // A saved user name alone is shown, but the option stays on no-member and the boxes stay
  // disabled.
  if (!user.empty() && !password.empty()) {
    SendMessageW(controls_.option_no, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(controls_.option_yes, BM_SETCHECK, BST_CHECKED, 0);
    SetCredentialBoxes(true);
  }
}

void FormMain::SetCredentialBoxes(bool enabled) {
  // The WM_CTLCOLOR* handling reads this flag to choose the box colour, and InvalidateRect makes
  // the new colour show at once.
  credentials_enabled_ = enabled;
  for (const HWND box : {controls_.user_name, controls_.password}) {
    EnableWindow(box, enabled);
    InvalidateRect(box, nullptr, TRUE);
  }
}

void FormMain::OnOption(bool member) {
  // Choosing no-member empties the boxes; choosing member keeps whatever they hold.
  if (!member) {
    SetWindowTextW(controls_.user_name, L"");
    SetWindowTextW(controls_.password, L"");
  }
  SetCredentialBoxes(member);
}

std::string FormMain::TextOf(HWND control) const {
  // One extra element for the terminator; an empty box gives a single L'\0' and an empty string.
  std::vector<wchar_t> text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  return Utf8(text.data());
}

// Paints every layout entry, including those under child windows, because the children paint
// themselves by calling back here.
void FormMain::PaintLayout(HDC dc) {
  for (const layout::Control& control : layout::MainWindow()) {
    if (control.kind == layout::Kind::kProgressBar) {
      painter_.PaintProgress(dc, control, progress_value_, progress_caption_);
    } else {
      painter_.Paint(dc, control);
    }
  }
}

void FormMain::PaintChild(HDC dc, const RECT& box) {
  POINT origin;
  // Shifts the origin by the child's position, so layout x 40 in a child that starts at x 40 lands
  // at the child's x 0. The previous origin is restored afterwards.
  SetViewportOrgEx(dc, -box.left, -box.top, &origin);
  PaintLayout(dc);
  SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
}

const FormMain::Child* FormMain::ChildOf(HWND window) const {
  // Null for any window that CreateChild did not create.
  const auto found = std::ranges::find(children_, window, &Child::window);
  return found != children_.end() ? &*found : nullptr;
}

const layout::Control* FormMain::LinkOf(HWND window) const {
  const Child* child = ChildOf(window);
  return child != nullptr && child->control->kind == layout::Kind::kLink ? child->control : nullptr;
}

bool FormMain::IsLabel(HWND window) const {
  const Child* child = ChildOf(window);
  return child != nullptr && child->control->kind == layout::Kind::kLabel;
}

void FormMain::DrawLink(const DRAWITEMSTRUCT& item) {
  const layout::Control* link = LinkOf(item.hwndItem);
  if (link == nullptr) return;
  PaintChild(item.hDC, painter_.Rect(link->rect));
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(item.hDC, &item.rcItem);
}

void FormMain::OpenLink(const layout::Control& link) {
  // Only the password target opens the password page; every other link opens the join page.
  OpenWebPage(link.target == layout::LinkTarget::kPassword ? services_.addresses.PasswordPage()
                                                             : services_.addresses.JoinPage(),
              services_.launcher);
}

LRESULT CALLBACK FormMain::ProgressProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                        DWORD_PTR form_data) {
  auto* form = reinterpret_cast<FormMain*>(form_data);
  // Returning 1 skips erasing the background, since WM_PAINT repaints the whole area.
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT) return DefSubclassProc(window, message, wparam, lparam);
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  // Paints the "ccrpProgressBar" layout area, since only that control is subclassed with this
  // procedure.
  form->PaintChild(dc, form->painter_.Rect(Control("ccrpProgressBar").rect));
  EndPaint(window, &paint);
  return 0;
}

void FormMain::UnloadAllForms() {
  // Visits this thread's top-level windows and posts WM_CLOSE to every visible one except the main
  // window, so they close later, from the message loop.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM main) -> BOOL {
        if (window != reinterpret_cast<HWND>(main) && IsWindowVisible(window)) PostMessageW(window, WM_CLOSE, 0, 0);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(window_));
}

// Runs with this form as the view; the run calls back into the methods below.
void FormMain::RunAnalysisSequence() { RunAnalysis(*this, services_.clock, services_.sleeper); }

void FormMain::LoadInstallGuid() { install_guid_ = services_.settings.LoadInstallGuid(); }

void FormMain::SetBusyPointer(bool busy) {
  // busy_ keeps WM_SETCURSOR from putting the arrow back while the run lasts.
  busy_ = busy;
  SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void FormMain::SetAnalyzeEnabled(bool enabled) {
  const HWND analyze = controls_.analyze;
  EnableWindow(analyze, enabled);
  // The focus left with the button when it was disabled: it comes back with it.
  const HWND focus = GetFocus();
  // Focus returns to the button only if it is nowhere, on the main window or on the button; focus
  // the user moved to a box stays there.
  if (enabled && (focus == nullptr || focus == window_ || focus == analyze)) SetFocus(analyze);
}

void FormMain::SetProgressValue(int value) {
  progress_value_ = value;
  // PBM_SETPOS keeps the value screen readers report in step; the visible bar is painted by
  // ProgressProc.
  SendMessageW(controls_.progress, PBM_SETPOS, static_cast<WPARAM>(value), 0);
  InvalidateRect(controls_.progress, nullptr, FALSE);
}

void FormMain::SetProgressCaption(std::string_view caption) {
  progress_caption_ = Wide(caption);
  SetWindowTextW(controls_.progress, progress_caption_.c_str());  // its accessible name
  InvalidateRect(controls_.progress, nullptr, FALSE);
}

void FormMain::TransmitHardwareList() {
  const std::optional<HardwareUpload> list =
      services_.build_hardware_list ? services_.build_hardware_list(window_) : HardwareUpload{};
  if (!list) return;
  // Membership is read from the radio button at send time.
  const bool member = SendMessageW(controls_.option_yes, BM_GETCHECK, 0, 0) == BST_CHECKED;
  upload_->TransmitHardwareList(*list, {member, TextOf(controls_.user_name), TextOf(controls_.password)});
}

void FormMain::PumpEvents() {
  MSG message;
  // Drains every queued message for this thread's windows, not only this window's.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Reposted so the program's own loop still sees the quit, and the pump stops at once.
      PostQuitMessage(static_cast<int>(message.wParam));  // kept for the program's own loop
      return;
    }
    if (TranslateDialogKey(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void FormMain::ShowFailure(std::string_view message) {
  MessageBoxW(window_, Wide(message).c_str(), L"Vantrel", MB_OK);
}

LRESULT CALLBACK FormMain::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    // WM_NCCREATE is the first message that carries the create parameters. Messages before it find
    // no form and go to DefWindowProcW.
    auto* form = static_cast<FormMain*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    form->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<FormMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return form != nullptr ? form->Handle(message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
}

LRESULT FormMain::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window_, &paint);
      PaintLayout(dc);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_DRAWITEM:
      DrawLink(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_DPICHANGED:
      // The high word of wparam is the new DPI, and lparam holds the size and place the system
      // suggests.
      OnDpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case DM_GETDEFID:
      // A plain window class has no default button of its own, so this answer tells
      // IsDialogMessageW which button Enter presses.
      return MAKELRESULT(GetDlgCtrlID(controls_.analyze), DC_HASDEFID);
    case WM_COMMAND: {
      const auto control = reinterpret_cast<HWND>(lparam);
      // Only clicks are handled; other notifications, such as an edit change, go on to
      // DefWindowProcW.
      if (HIWORD(wparam) != BN_CLICKED) break;
      if (const layout::Control* link = LinkOf(control)) OpenLink(*link);
      if (control == controls_.analyze) RunAnalysisSequence();
      if (control == controls_.option_yes) OnOption(true);
      if (control == controls_.option_no) OnOption(false);
      return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      const auto control = reinterpret_cast<HWND>(lparam);
      const auto dc = reinterpret_cast<HDC>(wparam);
      // Options and labels are drawn as white text on the panel's fill colour.
      if (control == controls_.option_yes || control == controls_.option_no || IsLabel(control)) {
        SetBkColor(dc, Rgb(Control("OptionYes").fill));
        SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
        return reinterpret_cast<LRESULT>(panel_brush_.Get());
      }
      // An enabled edit box sends WM_CTLCOLOREDIT and a disabled one WM_CTLCOLORSTATIC, so both
      // paths pick the colour from credentials_enabled_.
      if (control == controls_.user_name || control == controls_.password) {
        SetBkColor(dc, Rgb(credentials_enabled_ ? layout::kMemberBoxes : layout::kNonMemberBoxes));
        return reinterpret_cast<LRESULT>(credentials_enabled_ ? member_brush_.Get() : non_member_brush_.Get());
      }
      break;
    }
    case WM_SETCURSOR: {
      // While busy, the wait cursor shows over the whole window, children included.
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      // A link control passes its WM_SETCURSOR up to the window: wparam is the link.
      if (LinkOf(reinterpret_cast<HWND>(wparam)) != nullptr) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      UnloadAllForms();
      // Set before the window goes, so a running analysis sees the stop request on its next check.
      stop_requested_ = true;
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // Ends the program's loop; if PumpEvents takes the quit message, it posts it again.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace vantrel::win32
