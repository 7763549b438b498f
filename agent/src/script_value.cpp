/*
 * Turns JSON into script values, and script values into text or integer parameters. Both
 * conversions put doubles through one range check and truncation, so they accept the same doubles.
 * Strings bound for an integer go through a scan of their own, and failure is an empty optional.
 */
#include "script_value.h"

#include <cmath>
#include <limits>

namespace agent {

namespace {

// The bounds are open and one beyond the type, so fractions that truncate into range pass:
// 2147483647.9 fits, 2147483648.0 doesn't. NaN and the infinities fail.
bool fitsInt32(double d) {
  return std::isfinite(d) && d > static_cast<double>(std::numeric_limits<int32_t>::min()) - 1.0 &&
         d < static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0;
}

std::optional<int32_t> truncate(double d) {
  if (!fitsInt32(d)) return std::nullopt;
  return static_cast<int32_t>(std::trunc(d));
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Text after the digits is ignored, so " 12px" gives 12.
std::optional<int32_t> leadingNumber(const std::string &text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps the int64 from overflowing on long digit runs. The extra 1 lets
    // "-2147483648" through; without the minus sign, the check below rejects that value.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  // No digits reads as 0 too; 0 counts only when the text is exactly "0".
  if (digits == 0 || (value == 0 && text != "0")) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

ScriptValue scriptValueFromJson(const Json &value) {
  switch (value.type()) {
    case Json::Type::Null: return NullValue{};
    case Json::Type::Bool: return value.boolean();
    case Json::Type::Number: {
      double d = value.number();
      // 2.0 becomes int32 2, while 2.5 and 2147483648 stay doubles.
      if (d == std::trunc(d) && fitsInt32(d)) return static_cast<int32_t>(d);
      return d;
    }
    case Json::Type::String: return value.string();
    case Json::Type::Array:
    case Json::Type::Object: return ObjectValue{};
  }
  return VoidValue{};
}

std::optional<std::string> convertToText(const ScriptValue &value) {
  if (auto *i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (auto *d = std::get_if<double>(&value)) {
    auto i = truncate(*d);
    if (!i) return std::nullopt;
    return std::to_string(*i);
  }
  if (auto *s = std::get_if<std::string>(&value)) return *s;
  return std::nullopt;
}

std::optional<int32_t> convertToInteger(const ScriptValue &value) {
  if (auto *i = std::get_if<int32_t>(&value)) return *i;
  if (auto *d = std::get_if<double>(&value)) return truncate(*d);
  if (auto *s = std::get_if<std::string>(&value)) return leadingNumber(*s);
  return std::nullopt;
}

}  // namespace agent
