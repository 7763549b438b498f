// A browser side for NPAPI plug-ins, as a browser plays it: identifiers, object creation and
// reference counts, browser memory, the values a plug-in sets; it loads the library with the
// platform's load library and calls its entry points and scriptable objects as a page would.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "npapi_abi.h"
#include "platform/modules.h"

namespace omk::test {

// A script value as a page writes it.
struct ScriptValue {
  NPVariant variant{};
  std::string text;  // kept alive for a string variant

  static ScriptValue ofInt(int32_t value);
  static ScriptValue ofDouble(double value);
  static ScriptValue ofBool(bool value);
  static ScriptValue ofText(std::string value);
  static ScriptValue ofNull();
  static ScriptValue ofVoid();
  static ScriptValue ofObject(NPObject *object);
};

// What a call returned: whether the plug-in answered, and the value (a string copied out; the
// browser memory it came in is freed).
struct CallResult {
  bool ok = false;
  NPVariantType type = NPVariantType_Void;
  int32_t number = 0;
  std::string text;
};

class NpapiBrowser {
 public:
  // Loads the library and calls NP_GetEntryPoints and NP_Initialize.
  explicit NpapiBrowser(const std::string &libraryPath);
  // NP_Shutdown, unloads the library.
  ~NpapiBrowser();
  NpapiBrowser(const NpapiBrowser &) = delete;
  NpapiBrowser &operator=(const NpapiBrowser &) = delete;

  bool loaded() const { return library_ != nullptr; }
  NPError initializeStatus() const { return initialize_; }
  const NPPluginFuncs &plugin() const { return plugin_; }
  NPNetscapeFuncs &functions() { return functions_; }
  void *symbol(const char *name) const;

  // One EMBED element: NPP_New with its attributes; NPP_GetValue for the scriptable object.
  struct Instance {
    NPP_t npp{};
    NPObject *scriptable = nullptr;
    std::map<NPPVariable, void *> valuesSet;  // NPN_SetValue calls of this instance
  };
  NPError create(Instance &instance, const std::vector<std::pair<std::string, std::string>> &attributes = {});
  // Releases the page's reference and calls NPP_Destroy.
  NPError destroy(Instance &instance);

  // A page's script: hasMethod before invoke, as browsers do.
  bool hasMethod(NPObject *object, const std::string &name);
  CallResult invoke(NPObject *object, const std::string &name, const std::vector<ScriptValue> &arguments);
  bool setProperty(NPObject *object, const std::string &name, const ScriptValue &value);
  bool getProperty(NPObject *object, const std::string &name);
  bool hasProperty(NPObject *object, const std::string &name);

  NPIdentifier identifier(const std::string &name);
  // Objects created and not yet deallocated, and browser memory not yet freed.
  size_t liveObjects() const;
  size_t liveAllocations() const;

 private:
  platform::ModuleHandle library_ = nullptr;
  NPPluginFuncs plugin_{};
  NPNetscapeFuncs functions_{};
  NPError initialize_ = NPERR_GENERIC_ERROR;
};

}  // namespace omk::test
