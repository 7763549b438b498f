// Small types shared across the library.
#pragma once

#include <cstdint>
#include <vector>

namespace omk::ssl {

using Bytes = std::vector<uint8_t>;

enum class Role : uint8_t { Client = 0, Server = 1 };

// Protocol version bytes as they travel in hellos and record headers.
struct ProtocolVersion {
  uint8_t major = 0;
  uint8_t minor = 0;
  uint16_t value() const { return static_cast<uint16_t>(major << 8 | minor); }
  bool operator==(const ProtocolVersion &) const = default;
};

}  // namespace omk::ssl
