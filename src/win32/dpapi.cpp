/*
 * Wraps the Windows data protection calls for the current user. Each call passes its input bytes
 * in place, lets the service allocate the output, and copies that output into a std::string before
 * LocalBlob frees the service's buffer with LocalFree. A refused call gives nullopt.
 */
#include "win32/dpapi.h"

#include <windows.h>
#include <dpapi.h>

namespace vantrel::win32 {
namespace {

// Owns the buffer the service hands out.
struct LocalBlob {
  DATA_BLOB blob{};
  LocalBlob() = default;
  LocalBlob(const LocalBlob&) = delete;
  LocalBlob& operator=(const LocalBlob&) = delete;
  // Frees only a buffer the service actually filled; after a failed call pbData is still null from
  // the zero initialisation.
  ~LocalBlob() {
    if (blob.pbData != nullptr) LocalFree(blob.pbData);
  }
  [[nodiscard]] std::string Bytes() const { return {reinterpret_cast<const char*>(blob.pbData), blob.cbData}; }
};

DATA_BLOB In(std::string_view bytes) {
  // The view's bytes are passed as they are, so they must stay alive until the call returns.
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

std::optional<std::string> ProtectForUser(std::string_view plain) {
  DATA_BLOB input = In(plain);
  LocalBlob output;
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt.
  if (!CryptProtectData(&input, L"Vantrel", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output.blob)) {
    return std::nullopt;
  }
  return output.Bytes();
}

std::optional<std::string> UnprotectForUser(std::string_view sealed) {
  DATA_BLOB input = In(sealed);
  LocalBlob output;
  if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output.blob)) {
    return std::nullopt;
  }
  return output.Bytes();
}

}  // namespace vantrel::win32
