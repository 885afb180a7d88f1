#pragma once
// The upload's transport on WinINet. The request runs on a worker thread (a
// blocking WinINet call never blocks the window); its end is posted to a
// message-only window, so it is reported from the window's event pump.
// Certificates are always verified, the user's proxy settings apply, and
// redirects are never followed.

#include <windows.h>

#include <memory>
#include <thread>

#include "client/transport.h"
#include "win32/owned_handle.h"

namespace vantrel::win32 {

class WinInetTransport final : public Transport {
 public:
  WinInetTransport();
  ~WinInetTransport() override;
  WinInetTransport(const WinInetTransport&) = delete;
  WinInetTransport& operator=(const WinInetTransport&) = delete;

  void Execute(const UploadRequest& request, TransferEvents& events) override;
  std::string GetChunk(std::size_t max_bytes) override;
  void Cancel() override;
  [[nodiscard]] bool Pending() const override { return transfer_ != nullptr; }

  struct Transfer;  // what the worker and the window share

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Finished();

  OwnedWindow window_;  // message-only: the worker posts its end here
  std::shared_ptr<Transfer> transfer_;
  std::thread worker_;
  TransferEvents* events_ = nullptr;
  std::string answer_;
};

}  // namespace vantrel::win32
