// Protocol versions the library speaks; the value is the minor version byte (major is 3).
#pragma once

#include <cstdint>

namespace omk::ssl::crypto {

enum class Version : uint8_t { Ssl30 = 0, Tls10 = 1 };

constexpr uint8_t kMajorVersion = 3;

// The version for a (3, minor) pair; false for anything else.
constexpr bool versionFromBytes(uint8_t major, uint8_t minor, Version &out) {
  if (major != kMajorVersion || minor > 1) return false;
  out = static_cast<Version>(minor);
  return true;
}

}  // namespace omk::ssl::crypto
