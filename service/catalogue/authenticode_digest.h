#pragma once
// The digest a catalogue lists for a file, as Authenticode computes it: for a
// PE image (drivers, libraries, programs) its image hash, which leaves out the
// checksum and the embedded signature so that signing a file in place keeps
// it (an unsigned image counts the zeros signing pads it with); for any other
// file, the digest of its bytes.

#include <filesystem>
#include <string>
#include <string_view>

#include "catalogue/der_reader.h"

namespace vantrel::catalogue {

// `digest` is "sha1", "sha256", "sha384" or "sha512"; the result is lower-case
// hex. Throws PackageError naming the file when it cannot be read.
std::string AuthenticodeDigest(const std::filesystem::path& file, std::string_view digest);

}  // namespace vantrel::catalogue
