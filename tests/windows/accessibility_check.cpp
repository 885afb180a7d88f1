// What a screen reader finds in the main window, run under wine by
// accessibility_test.sh: every control that takes the focus has a name, and
// it is the name a sighted user reads (the label beside a box or an option,
// a button's or link's own text), as Microsoft Active Accessibility reports it.

#include <windows.h>
#include <initguid.h>
#include <oleacc.h>

#include <cstdio>
#include <map>
#include <string>

#include "client/window_layout.h"
#include "shown_main_window.h"
#include "win32/text_conversion.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

std::string AccessibleName(HWND control) {
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&accessible)))) {
    return "(no accessible object)";
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string text;
  if (accessible->get_accName(self, &name) == S_OK && name != nullptr) text = vantrel::win32::Utf8(name);
  SysFreeString(name);
  accessible->Release();
  return text;
}

// Reached with Tab, or with the arrows within an option group: Windows keeps
// WS_TABSTOP on the checked option only.
bool TakesTheFocus(HWND control) {
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  wchar_t window_class[16] = {};
  GetClassNameW(control, window_class, 16);
  const bool option = lstrcmpiW(window_class, L"Button") == 0 && (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
  return (style & WS_TABSTOP) != 0 || option;
}

// Each control a user reaches, by the name a sighted user reads for it.
std::multimap<std::string, std::string> ExpectedNames() {
  using vantrel::layout::Kind;
  const auto table = vantrel::layout::MainWindow();
  std::multimap<std::string, std::string> names;
  for (const vantrel::layout::Control& control : table) {
    if (control.kind == Kind::kTextBox || control.kind == Kind::kOption) {
      const vantrel::layout::Control* label = vantrel::layout::Find(table, control.label);
      names.emplace(label != nullptr ? std::string(label->text) : "(no label)", std::string(control.name));
    } else if (control.kind == Kind::kButton || control.kind == Kind::kLink) {
      names.emplace(std::string(control.text), std::string(control.name));
    }
  }
  return names;
}

}  // namespace

int main() {
  CoInitialize(nullptr);
  const vantrel::win32::ShownMainWindow form;
  std::multimap<std::string, std::string> expected = ExpectedNames();
  for (HWND child = GetWindow(form.Window(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!TakesTheFocus(child)) continue;
    const std::string name = AccessibleName(child);
    const auto found = expected.find(name);
    Check(found != expected.end(), "a control that takes the focus is named \"" + name + "\"" +
                                       (found != expected.end() ? " (" + found->second + ")" : ", as nothing in the window reads"));
    if (found != expected.end()) expected.erase(found);
  }
  for (const auto& [name, control] : expected) Check(false, control + " is reached and named \"" + name + "\"");
  CoUninitialize();
  return failures == 0 ? 0 : 1;
}
