// Values as a page's script hands them to a plug-in, and their conversion to the method set's
// parameter types by the rules of the NPAPI host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "json.h"

namespace agent {

struct VoidValue {
  bool operator==(const VoidValue &) const = default;
};
struct NullValue {
  bool operator==(const NullValue &) const = default;
};
struct ObjectValue {
  bool operator==(const ObjectValue &) const = default;
};

// void (an argument the page left out), null, boolean, 32-bit integer, double, string, object.
using ScriptValue = std::variant<VoidValue, NullValue, bool, int32_t, double, std::string, ObjectValue>;

// A JSON value as a script engine passes it: integral numbers within 32 bits become int32, other
// numbers double, arrays and objects an object.
ScriptValue scriptValueFromJson(const Json &value);

// Text parameter: int32 in decimal, a double truncated toward zero and written in decimal, a string
// as it is; anything else fails. A double outside the 32-bit range fails too.
std::optional<std::string> convertToText(const ScriptValue &value);

// Integer parameter: int32 as it is, a double truncated toward zero, a string's leading decimal
// number (leading white space and a sign accepted; 0 only from exactly "0"); anything else, and a
// value outside the 32-bit range, fails.
std::optional<int32_t> convertToInteger(const ScriptValue &value);

}  // namespace agent
