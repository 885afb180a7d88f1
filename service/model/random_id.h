#pragma once
// The service's random identifiers, from the kernel's generator: nobody can
// guess another install's GUID or a package's download address.

#include <span>
#include <string>

namespace vantrel::service {

// Fills `bytes`; throws std::runtime_error when the kernel gives none.
void RandomBytes(std::span<unsigned char> bytes);

// A new install GUID: 128 random bits as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string NewGuid();

}  // namespace vantrel::service
