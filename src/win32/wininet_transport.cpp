#include "win32/wininet_transport.h"

#include <wininet.h>

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "client/request_body.h"
#include "win32/text_conversion.h"

namespace vantrel::win32 {

constexpr UINT kTransferDone = WM_APP + 1;
constexpr const wchar_t* kWindowClass = L"VantrelWinInetTransport";

namespace {
void CloseInternetHandle(HINTERNET handle) { InternetCloseHandle(handle); }
using InternetHandle = OwnedHandle<HINTERNET, &CloseInternetHandle>;
}  // namespace

struct WinInetTransport::Transfer {
  UploadRequest request;
  std::mutex mutex;
  // The worker's handles; closing the session ends every call on the others.
  InternetHandle session, connection, http;
  bool cancelled = false;
  // The outcome, once the worker is done.
  bool answered = false;
  int status = 0;
  std::string answer;
};

namespace {

// Closes the transfer's handles once, whoever gets there first: the worker
// when it is done, or Cancel to end its blocking call (the session's children
// close with it).
void CloseHandles(WinInetTransport::Transfer& transfer, bool session_only) {
  if (!session_only) {
    transfer.http.Reset();
    transfer.connection.Reset();
  }
  transfer.session.Reset();
  // Closed with the session.
  transfer.http.Release();
  transfer.connection.Release();
}

// Stores a handle the worker opened, unless the transfer was cancelled
// meanwhile; the worker goes on with its own copy.
HINTERNET Keep(WinInetTransport::Transfer& transfer, HINTERNET handle, InternetHandle WinInetTransport::Transfer::*slot) {
  InternetHandle owned(handle);
  const std::lock_guard lock(transfer.mutex);
  if (!owned || transfer.cancelled) return nullptr;
  (transfer.*slot) = std::move(owned);
  return handle;
}

struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;
};

bool Crack(const std::wstring& url, Target& target) {
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host = host;
  target.port = parts.nPort;
  target.path = path;
  return true;
}

// The whole request on the worker thread; the outcome goes into `transfer`.
void Run(WinInetTransport::Transfer& transfer) {
  using T = WinInetTransport::Transfer;
  const UploadRequest& request = transfer.request;
  const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
  Target target;
  if (!Crack(Wide(request.url), target)) return;
  const std::wstring agent = Wide("Vantrel/" + std::string(kAppVersion));
  const HINTERNET session =
      Keep(transfer, InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0), &T::session);
  if (session == nullptr) return;
  // Silence longer than the limit ends the transfer; so does a slow drip, below.
  DWORD timeout = static_cast<DWORD>(request.time_limit.count());
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    InternetSetOptionW(session, option, &timeout, sizeof(timeout));
  }
  const HINTERNET connection = Keep(transfer, InternetConnectW(session, target.host.c_str(), target.port, nullptr,
                                                               nullptr, INTERNET_SERVICE_HTTP, 0, 0), &T::connection);
  if (connection == nullptr) return;
  const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | (target.secure ? INTERNET_FLAG_SECURE : 0);
  const HINTERNET http = Keep(
      transfer, HttpOpenRequestW(connection, L"POST", target.path.c_str(), nullptr, nullptr, nullptr, flags, 0), &T::http);
  if (http == nullptr) return;
  const std::wstring header = L"Content-Type: " + Wide(request.content_type) + L"\r\n";
  std::string body = request.body;
  if (!HttpSendRequestW(http, header.c_str(), static_cast<DWORD>(header.size()), body.data(),
                        static_cast<DWORD>(body.size()))) {
    return;
  }
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!HttpQueryInfoW(http, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) return;
  std::string answer;
  char piece[1024];
  DWORD read = 0;
  while (InternetReadFile(http, piece, sizeof(piece), &read) && read > 0) {
    answer.append(piece, read);
    // Cut off at the limit rather than buffered whole; a drip past the time limit fails too.
    if (answer.size() > request.answer_limit || std::chrono::steady_clock::now() > deadline) return;
  }
  if (read != 0) return;  // the read failed before the end
  const std::lock_guard lock(transfer.mutex);
  transfer.answered = !transfer.cancelled;
  transfer.status = static_cast<int>(status);
  transfer.answer = std::move(answer);
}

}  // namespace

WinInetTransport::WinInetTransport() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassW(&window_class);  // fails harmlessly when a second transport registers it again
  window_.Reset(
      CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr));
  SetWindowLongPtrW(window_.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WinInetTransport::~WinInetTransport() { Cancel(); }

void WinInetTransport::Execute(const UploadRequest& request, TransferEvents& events) {
  Cancel();
  events_ = &events;
  answer_.clear();
  transfer_ = std::make_shared<Transfer>();
  transfer_->request = request;
  worker_ = std::thread([transfer = transfer_, window = window_.Get()] {
    Run(*transfer);
    const std::lock_guard lock(transfer->mutex);
    CloseHandles(*transfer, false);
    if (!transfer->cancelled) PostMessageW(window, kTransferDone, 0, 0);
  });
}

void WinInetTransport::Cancel() {
  if (transfer_ != nullptr) {
    const std::lock_guard lock(transfer_->mutex);
    transfer_->cancelled = true;
    CloseHandles(*transfer_, true);  // the worker's blocking call returns
  }
  if (worker_.joinable()) worker_.join();
  transfer_.reset();
  events_ = nullptr;
}

void WinInetTransport::Finished() {
  if (transfer_ == nullptr) return;  // cancelled after the worker posted
  if (worker_.joinable()) worker_.join();
  const std::shared_ptr<Transfer> transfer = std::exchange(transfer_, nullptr);
  TransferEvents* events = std::exchange(events_, nullptr);
  if (events == nullptr) return;
  if (!transfer->answered) return events->TransferFailed();
  answer_ = std::move(transfer->answer);
  events->ResponseCompleted(transfer->status);
}

std::string WinInetTransport::GetChunk(std::size_t max_bytes) {
  const std::string piece = answer_.substr(0, max_bytes);
  answer_.erase(0, piece.size());
  return piece;
}

LRESULT CALLBACK WinInetTransport::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTransferDone) {
    if (auto* transport = reinterpret_cast<WinInetTransport*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      transport->Finished();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace vantrel::win32
