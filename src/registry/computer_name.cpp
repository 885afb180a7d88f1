/*
 * Answers computer-name queries by the GetComputerNameA contract. The name comes either from a
 * fixed ANSI name or from the host: the Windows call directly, or elsewhere gethostname converted
 * to ANSI. StoredComputerName takes the fixed name from an installation's registry value.
 * ReadComputerName returns the result as UTF-8 through a 61-character buffer.
 */
#include "registry/computer_name.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <array>

#include "registry/registry_reader.h"

namespace vantrel {

bool CopyComputerName(std::string_view ansi_name, std::span<char> buffer, std::uint32_t& size) {
  const std::size_t capacity = std::min<std::size_t>(size, buffer.size());
  // A 10-character name in a 10-character buffer needs 11, so size becomes 11 and nothing is
  // written.
  if (ansi_name.size() + 1 > capacity) {
    size = static_cast<std::uint32_t>(ansi_name.size() + 1);
    return false;
  }
  std::ranges::copy(ansi_name, buffer.begin());
  buffer[ansi_name.size()] = '\0';
  size = static_cast<std::uint32_t>(ansi_name.size());
  return true;
}

bool FixedComputerName::GetComputerNameA(std::span<char> buffer, std::uint32_t& size) {
  return CopyComputerName(ansi_name_, buffer, size);
}

bool HostComputerName::GetComputerNameA(std::span<char> buffer, std::uint32_t& size) {
#ifdef _WIN32
  (void)code_page_;
  DWORD length = size;
  const bool named = ::GetComputerNameA(buffer.data(), &length) != 0;
  size = length;
  return named;
#else
  // The array starts zeroed and gethostname gets one byte less than its length, so the name always
  // ends in a NUL even if cut short.
  std::array<char, 256> host{};
  if (gethostname(host.data(), host.size() - 1) != 0) {
    size = 0;
    return false;
  }
  return CopyComputerName(code_page_.ToAnsi(host.data()), buffer, size);
#endif
}

std::string ReadComputerName(ComputerNameQuery& query, const CodePage& code_page) {
  constexpr std::uint32_t kBufferSize = 61;
  std::array<char, kBufferSize> buffer;
  buffer.fill('X');
  std::uint32_t size = kBufferSize;
  if (!query.GetComputerNameA(buffer, size)) return {};
  // Keeps the view inside the buffer if a query reports a size above 61.
  size = std::min(size, kBufferSize);
  return code_page.FromAnsi(std::string_view(buffer.data(), size));
}

std::unique_ptr<ComputerNameQuery> StoredComputerName(RegistryProvider& registry, const CodePage& code_page) {
  const RegistryReader reader(registry, code_page);
  return std::make_unique<FixedComputerName>(
      reader.ReadRegistryValue("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName"),
      code_page);
}

}  // namespace vantrel
