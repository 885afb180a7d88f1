#pragma once
// What the upload needs of an HTTP client: an asynchronous POST whose end is
// reported on the user-interface thread, the answer read in pieces, and
// cancellation. Each front end brings its own HTTP client behind it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/upload_protocol.h"

namespace vantrel {

struct UploadRequest {
  std::string url;
  std::string_view content_type;
  std::string body;  // UTF-8
  // The whole transfer, silence included, must end within this.
  std::chrono::milliseconds time_limit{60'000};
  // An answer longer than this fails the transfer; it is never buffered whole.
  std::size_t answer_limit = kMaxAnswerBytes;
};

// How a transfer ends: exactly one of these, during an event pump.
class TransferEvents {
 public:
  virtual ~TransferEvents() = default;
  // No answer: no connection, a timeout, a broken or over-long answer.
  virtual void TransferFailed() = 0;
  // An answer arrived with this HTTP status; its body is read with GetChunk.
  virtual void ResponseCompleted(int status) = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Starts the POST and returns at once; a request still pending is
  // cancelled first and reports nothing more. Redirects are never followed.
  virtual void Execute(const UploadRequest& request, TransferEvents& events) = 0;
  // The next piece of the completed answer, at most `max_bytes`; empty at its end.
  virtual std::string GetChunk(std::size_t max_bytes) = 0;
  // Abandons the current request; it reports nothing more.
  virtual void Cancel() = 0;
  [[nodiscard]] virtual bool Pending() const = 0;
};

}  // namespace vantrel
