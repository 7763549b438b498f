// Hexadecimal helpers for test vectors (header only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace omk::test {

// Two digits make one byte, the high half first: "0aFF" gives 0x0A and 0xFF. The digits are not
// checked, so the text must hold hexadecimal digits alone, without blanks or separators.
inline std::vector<uint8_t> unhex(std::string_view text) {
  std::vector<uint8_t> out;
  auto nibble = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return static_cast<uint8_t>(c - 'A' + 10);
  };
  // Empty text gives an empty vector, and a last digit without a partner is ignored.
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  return out;
}

inline std::string hex(const uint8_t *bytes, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Works for containers of one-byte elements, because size() is passed on as the number of bytes.
template <typename Bytes>
std::string hex(const Bytes &bytes) {
  return hex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

inline std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace omk::test
