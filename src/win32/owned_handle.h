#pragma once
// One owning type for the program's Win32 handles: closed once, when the owner
// goes, by the function that matches how it was made.

#include <windows.h>

#include <utility>

namespace vantrel::win32 {

template <typename Handle, void (*Close)(Handle)>
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(Handle handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Reset(); }

  [[nodiscard]] Handle Get() const { return handle_; }
  explicit operator bool() const { return handle_ != Handle{}; }
  // Closes the handle held, if any, and holds `handle`.
  void Reset(Handle handle = Handle{}) {
    if (handle_ != Handle{}) Close(handle_);
    handle_ = handle;
  }
  // Gives up the handle without closing it (closed by someone else).
  Handle Release() { return std::exchange(handle_, Handle{}); }

 private:
  Handle handle_{};
};

template <typename Object>
void DeleteGdiObject(Object object) {
  DeleteObject(object);
}
template <typename Object>
using GdiObject = OwnedHandle<Object, &DeleteGdiObject<Object>>;

inline void DestroyOwnedWindow(HWND window) { DestroyWindow(window); }
using OwnedWindow = OwnedHandle<HWND, &DestroyOwnedWindow>;

}  // namespace vantrel::win32
