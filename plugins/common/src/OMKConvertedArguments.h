// The arguments of one call, converted to the method's parameter types, as the table's handlers
// read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "OMKScriptArgument.h"
#include "OMKScriptMethods.h"
#include "OMKScriptText.h"

namespace omk::script {

class Arguments {
 public:
  // By position, stopping at the first argument that is missing or does not convert: false then.
  bool convert(const Method &method, std::span<const Argument> given);

  int integer(size_t i) const { return std::get<int32_t>(values_[i]); }
  const char *text(size_t i) const { return std::get<WipedText>(values_[i]).c_str(); }

  // The argument as the host member's parameter type T takes it: int, or a text.
  template <typename T>
  auto as(size_t i) const {
    if constexpr (std::is_same_v<T, int>) {
      return integer(i);
    } else {
      return text(i);
    }
  }

 private:
  std::vector<std::variant<int32_t, WipedText>> values_;
};

}  // namespace omk::script
