// A script value as a host hands it over, and the conversions of a value to the text or integer a
// method parameter wants. A value that does not convert makes the method fail without calling the
// core.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "OMKScriptText.h"

namespace omk::script {

struct Argument {
  enum Kind { kVoid, kNull, kBoolean, kInt32, kDouble, kText, kObject };

  Kind kind = kVoid;
  bool boolean = false;
  int32_t int32 = 0;
  double number = 0;
  std::string_view text;  // kText: the host's bytes, not necessarily NUL-terminated

  static Argument of(Kind kind) {
    Argument a;
    a.kind = kind;
    return a;
  }
  static Argument ofInt(int32_t value) {
    Argument a = of(kInt32);
    a.int32 = value;
    return a;
  }
  static Argument ofDouble(double value) {
    Argument a = of(kDouble);
    a.number = value;
    return a;
  }
  static Argument ofText(std::string_view value) {
    Argument a = of(kText);
    a.text = value;
    return a;
  }
  static Argument ofBoolean(bool value) {
    Argument a = of(kBoolean);
    a.boolean = value;
    return a;
  }
};

// int32 in decimal; a double truncated toward zero, then in decimal; a text as it is. Void, null,
// boolean, object and a double outside the 32-bit range do not convert.
std::optional<WipedText> toText(const Argument &value);

// int32 as it is; a double truncated toward zero; a text's leading decimal number (leading white
// space and a sign accepted), where 0 counts only for the text "0" itself and a number outside the
// 32-bit range does not convert. Other kinds do not convert.
std::optional<int32_t> toInteger(const Argument &value);

}  // namespace omk::script
