// Modules (libraries and the program) of the emulated machine: loading, exported functions, file
// names and file versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "omk_export.h"

namespace platform {

// An HMODULE: what loadLibrary returned.
using ModuleHandle = void *;

// LoadLibraryEx with LOAD_WITH_ALTERED_SEARCH_PATH: loads the library (a Windows-style or host path)
// with the libraries it needs found in its own folder first. Null on failure.
ModuleHandle loadLibrary(std::string_view path);
// FreeLibrary.
bool freeLibrary(ModuleHandle module);
// GetProcAddress.
void *procAddress(ModuleHandle module, const char *name);

// GetModuleHandleEx(FROM_ADDRESS) + GetModuleFileName: the full path of the module (program or
// library) that holds the address; "X:\..." when it lies on a drive of the machine, else the host
// path. False when no module holds it.
bool moduleFileName(const void *address, std::string &out);

// VS_FIXEDFILEINFO's file version as four 16-bit parts, most significant first (1.0.1.0).
struct FileVersion {
  uint16_t parts[4] = {0, 0, 0, 0};
};
enum FileVersionStatus : int {
  kFileVersionOk = 0,
  kNoFileVersion = 1,        // GetFileVersionInfoSize is 0: no such module file, or it has no version
  kFileVersionQueryFailed = 2,  // GetFileVersionInfo / VerQueryValue("\\") fail: the record is damaged
};
// GetFileVersionInfo + VerQueryValue("\\"): the version record the module file exports, read from
// the file (the module is not loaded).
int fileVersion(std::string_view path, FileVersion &out);

}  // namespace platform

// The record a module exports as its file version (its version resource): one source file of the
// module says OMK_MODULE_VERSION(1, 0, 1, 0). A program exporting it links with
// -Wl,--export-dynamic-symbol=OMKModuleVersion.
struct OMKModuleVersionRecord {
  uint32_t signature;  // kModuleVersionSignature
  uint16_t parts[4];
};
inline constexpr uint32_t kModuleVersionSignature = 0xFEEF04BDu;

#define OMK_MODULE_VERSION(a, b, c, d)                                                                   \
  extern "C" OMK_EXPORT __attribute__((used)) const OMKModuleVersionRecord OMKModuleVersion = {          \
      kModuleVersionSignature, {(a), (b), (c), (d)}}
