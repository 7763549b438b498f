// Registration for the browsers: the plug-in's key under HKEY_LOCAL_MACHINE\SOFTWARE\MozillaPlugins,
// and the module's file version that the key and the browsers read.
#include <string>

#include "OMKScriptHost.h"
#include "npOMKPlugin.h"
#include "omk_export.h"
#include "platform/modules.h"
#include "platform/registry.h"

OMK_MODULE_VERSION(1, 0, 1, 0);

namespace {

int32_t registerPlugin() {
  using platform::RegistryKey;
  RegistryKey plugins;
  long status = RegistryKey::open(platform::RegistryRoot::kLocalMachine, "SOFTWARE\\MozillaPlugins", plugins);
  if (status != platform::kRegistryOk) {
    status = RegistryKey::create(platform::RegistryRoot::kLocalMachine, "SOFTWARE\\MozillaPlugins", plugins);
    if (status != platform::kRegistryOk) return static_cast<int32_t>(status);
  }
  RegistryKey key;
  status = plugins.createSubKey(kNpOMKPluginId, key);
  if (status != platform::kRegistryOk) return static_cast<int32_t>(status);

  const void *self = reinterpret_cast<const void *>(&registerPlugin);
  std::string path;
  platform::moduleFileName(self, path);
  const std::pair<const char *, std::string> values[] = {
      {"Path", path},
      {"Description", "Ommica Plug-in for Mozilla browsers v1.0.0.4"},
      {"ProductName", "Brennic Ommica Plug-in"},
      {"Vendor", "Brennic"},
      {"Version", omk::script::moduleVersionText(self, ", ")},
  };
  // A value that cannot be written leaves a registration the browsers cannot use: say so.
  for (const auto &[name, text] : values) {
    status = key.setString(name, text);
    if (status != platform::kRegistryOk) return static_cast<int32_t>(status);
  }
  return 0;
}

}  // namespace

extern "C" {

OMK_EXPORT int32_t DllRegisterServer() {
  try {
    return registerPlugin();
  } catch (...) {
    return platform::kRegistryIoFailed;
  }
}

OMK_EXPORT int32_t DllUnregisterServer() { return 0; }

}  // extern "C"
