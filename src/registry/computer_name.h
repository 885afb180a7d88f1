#pragma once
// The platform's computer-name query, in the shape of GetComputerNameA: the
// buffer size in characters goes in; on success the name and a NUL are
// written and the size coming back is the name's length; when the buffer is too
// small nothing is written and the size coming back is what would be needed.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "text/code_page.h"
#include "registry/registry_provider.h"

namespace vantrel {

class ComputerNameQuery {
 public:
  virtual ~ComputerNameQuery() = default;
  virtual bool GetComputerNameA(std::span<char> buffer, std::uint32_t& size) = 0;
};

// A name known in advance (an offline installation, a test), given as UTF-8.
class FixedComputerName final : public ComputerNameQuery {
 public:
  FixedComputerName(std::string name, const CodePage& code_page)
      : ansi_name_(code_page.ToAnsi(name)) {}
  bool GetComputerNameA(std::span<char> buffer, std::uint32_t& size) override;

 private:
  std::string ansi_name_;
};

// This machine's host name.
class HostComputerName final : public ComputerNameQuery {
 public:
  explicit HostComputerName(const CodePage& code_page) : code_page_(code_page) {}
  bool GetComputerNameA(std::span<char> buffer, std::uint32_t& size) override;

 private:
  const CodePage& code_page_;
};

// Fills `buffer` by the query's contract from an ANSI name.
bool CopyComputerName(std::string_view ansi_name, std::span<char> buffer, std::uint32_t& size);

// The computer name a Windows installation keeps in its own registry.
std::unique_ptr<ComputerNameQuery> StoredComputerName(RegistryProvider& registry, const CodePage& code_page);

// The computer name through a 61-character buffer. A failing query (a name
// longer than the buffer holds) gives the empty text rather than the buffer's
// filler characters.
std::string ReadComputerName(ComputerNameQuery& query, const CodePage& code_page);

}  // namespace vantrel
