#include "OMKScriptArgument.h"

#include <cctype>
#include <cmath>
#include <string>

namespace omk::script {
namespace {

// Truncation toward zero; NaN and values past the 32-bit range have no integer.
std::optional<int32_t> truncated(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double whole = std::trunc(value);
  if (whole < INT32_MIN || whole > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(whole);
}

// The leading decimal number of a text, as strtol reads it; nothing when no digit follows the
// blanks and sign, or when the number overflows 32 bits.
std::optional<int32_t> leadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

std::optional<WipedText> toText(const Argument &value) {
  switch (value.kind) {
    case Argument::kInt32:
      return WipedText(std::to_string(value.int32));
    case Argument::kDouble:
      if (auto whole = truncated(value.number)) return WipedText(std::to_string(*whole));
      return std::nullopt;
    case Argument::kText:
      return WipedText(value.text);
    default:
      return std::nullopt;
  }
}

std::optional<int32_t> toInteger(const Argument &value) {
  switch (value.kind) {
    case Argument::kInt32:
      return value.int32;
    case Argument::kDouble:
      return truncated(value.number);
    case Argument::kText: {
      const auto number = leadingNumber(value.text);
      if (number == 0 && value.text != "0") return std::nullopt;
      return number;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace omk::script
