// The script methods a page may call and the narrow face through which the agent runs them: one
// MethodSet per page session, as one plug-in instance per page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace agent {

enum class Kind { Integer, Text };

struct MethodSpec {
  std::string_view name;
  std::vector<Kind> parameters;
  Kind result;
};

// The methods by exact, case-sensitive name; null for any other name.
const MethodSpec *findMethod(std::string_view name);
// Every method, in dispatch-identifier order.
std::span<const MethodSpec> allMethods();

// An argument after conversion to its parameter's kind, and a method's result.
using MethodValue = std::variant<int32_t, std::string>;

class MethodSet {
 public:
  virtual ~MethodSet() = default;
  // Runs one method; args hold exactly the method's parameters, each of its kind.
  virtual MethodValue call(const MethodSpec &method, const std::vector<MethodValue> &args) = 0;
  // The write-only URLExtension property.
  virtual void setURLExtension(const std::string &value) = 0;
};

using MethodSetFactory = std::function<std::unique_ptr<MethodSet>()>;

}  // namespace agent
