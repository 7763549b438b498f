// The narrow face through which the agent runs a page's calls: one MethodSet per page session, as
// one plug-in instance per page. The agent's own faults (refusals, malformed requests) are decided
// before it is reached.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "OMKScriptHost.h"

namespace agent {

class MethodSet {
 public:
  virtual ~MethodSet() = default;
  // The method or property a page may use under this exact name; null for any other name.
  virtual const omk::script::Method *find(std::string_view name) const = 0;
  // Converts the arguments as the NPAPI plug-in does and runs the method (or sets the property).
  virtual omk::script::Result invoke(const omk::script::Method &method,
                                     std::span<const omk::script::Argument> args) = 0;
};

using MethodSetFactory = std::function<std::unique_ptr<MethodSet>()>;

}  // namespace agent
