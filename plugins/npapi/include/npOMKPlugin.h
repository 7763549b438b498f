// The exports of the npOMKPlugin library besides the NPAPI entry points: its registration for the
// browsers under HKEY_LOCAL_MACHINE\SOFTWARE\MozillaPlugins.
#pragma once

#include <cstdint>

#include "npapi_abi.h"

extern "C" {
// Writes the plug-in's key (Path, Description, ProductName, Vendor, Version); 0 or the registry
// error of the step that failed.
using DllRegisterServerFunc = int32_t (*)();
// Leaves the key where it is; 0.
using DllUnregisterServerFunc = int32_t (*)();
}

// The plug-in's key below SOFTWARE\MozillaPlugins.
inline constexpr const char *kNpOMKPluginId = "@brennic.example/npOMKPlugin";
