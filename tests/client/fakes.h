#pragma once
// The client's seams filled in memory: a settings store, a password
// protection and a transport that a test (or a fuzzer) answers by hand.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/saved_settings.h"
#include "client/transport.h"

namespace vantrel::test {

class MemorySettingsStore final : public SettingsStore {
 public:
  explicit MemorySettingsStore(std::map<std::string, std::string>& values) : values_(values) {}
  std::string Read(std::string_view key) override {
    const auto found = values_.find(std::string(key));
    return found == values_.end() ? std::string() : found->second;
  }
  bool Write(std::string_view key, std::string_view value) override {
    values_[std::string(key)] = value;
    return true;
  }
  [[nodiscard]] std::string Location() const override { return "memory"; }

 private:
  std::map<std::string, std::string>& values_;
};

// Not protection at all: reverses the bytes, so tests can see it was applied.
class ReversingProtection final : public PasswordProtection {
 public:
  [[nodiscard]] std::string_view Prefix() const override { return "reversed:"; }
  std::optional<std::string> Protect(std::string_view password) override {
    return std::string(password.rbegin(), password.rend());
  }
  std::optional<std::string> Unprotect(std::string_view sealed) override {
    return std::string(sealed.rbegin(), sealed.rend());
  }
};

class ScriptedTransport final : public Transport {
 public:
  void Execute(const UploadRequest& request, TransferEvents& events) override {
    requests.push_back(request);
    events_ = &events;
  }
  std::string GetChunk(std::size_t max_bytes) override {
    ++chunk_calls;
    const std::string piece = answer_.substr(0, max_bytes);
    answer_.erase(0, piece.size());
    return piece;
  }
  void Cancel() override {
    ++cancels;
    events_ = nullptr;
  }
  [[nodiscard]] bool Pending() const override { return events_ != nullptr; }

  // Ends the pending request as the network would.
  void Answer(int status, std::string body) {
    answer_ = std::move(body);
    auto* events = std::exchange(events_, nullptr);
    if (events != nullptr) events->ResponseCompleted(status);
  }
  void Fail() {
    auto* events = std::exchange(events_, nullptr);
    if (events != nullptr) events->TransferFailed();
  }

  std::vector<UploadRequest> requests;
  int chunk_calls = 0;
  int cancels = 0;

 private:
  TransferEvents* events_ = nullptr;
  std::string answer_;
};

}  // namespace vantrel::test
