// One call of a page: { "method": NAME, "args": [...] } converted by the plug-in's rules and run on
// the page session's method set.
#pragma once

#include "json.h"
#include "method_set.h"

namespace agent {

struct CallAnswer {
  int httpStatus = 200;
  Json body;  // { "result": ... } or { "error": TEXT }
};

// A method runs only when every argument converts; the first that does not gives -1 (integer
// methods) or "" (text methods) and the method set is never called. Arguments the page left out
// count as void, which converts to nothing; extra arguments are ignored. "URLExtension" with one
// argument sets the property. A malformed request or an unknown name gives an error answer.
CallAnswer dispatchCall(MethodSet &methods, const Json &request);

}  // namespace agent
