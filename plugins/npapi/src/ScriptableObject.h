// The scriptable object a page calls: an NPObject of the plug-in's own class owning one method set.
#pragma once

#include <memory>

#include "OMKScriptHost.h"
#include "npapi_abi.h"

namespace npomk {

struct ScriptableObject : NPObject {
  NPP instance = nullptr;
  std::unique_ptr<omk::script::Host> host;
};

// The class the plug-in creates its objects with (NPN_CreateObject).
NPClass *scriptableClass();

}  // namespace npomk
