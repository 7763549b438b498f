// A whole decimal number of a setting or an address, within its bounds.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace omk::relay {

// The whole text is the number (no sign, no blanks) and min <= number <= max.
inline bool parseBounded(std::string_view text, uint32_t min, uint32_t max, uint32_t &out) {
  uint64_t value = 0;
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < min || value > max) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace omk::relay
