/*
 * Converts a call's arguments in parameter order, appending each to values_ so that index i
 * matches parameter i, which holds for one convert per object; surplus arguments are ignored.
 */
#include "OMKConvertedArguments.h"

namespace omk::script {

bool Arguments::convert(const Method &method, std::span<const Argument> given) {
  for (size_t i = 0; i < method.parameters.size(); ++i) {
    if (i >= given.size()) return false;
    if (method.parameters[i].type == ParameterType::kInteger) {
      auto number = toInteger(given[i]);
      if (!number) return false;
      values_.emplace_back(*number);
    } else {
      auto text = toText(given[i]);
      if (!text) return false;
      values_.emplace_back(std::move(*text));
    }
  }
  return true;
}

}  // namespace omk::script
