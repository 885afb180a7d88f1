/*
 * Fills buffers from the kernel's getrandom and formats 16 such bytes as a braced, hyphenated,
 * upper-case hex GUID; NewGuid depends on RandomBytes looping until every byte is filled.
 */
#include "model/random_id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vantrel::service {

void RandomBytes(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // getrandom may be interrupted or return fewer bytes than asked; EINTR is retried, and a short
    // read simply continues from where it stopped.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error(std::string("no random numbers: ") + std::strerror(errno));
    filled += static_cast<std::size_t>(got);
  }
}

std::string NewGuid() {
  std::array<unsigned char, 16> b{};
  RandomBytes(b);
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters, so 40 leaves room for the
  // terminator.
  char text[40];
  std::snprintf(text, sizeof(text), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace vantrel::service
