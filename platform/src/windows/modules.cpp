// Modules through the loader: LoadLibraryEx, GetProcAddress, the module file name and the version
// resource.
#include "platform/modules.h"

#include <vector>

#include "wide.h"

namespace platform {

ModuleHandle loadLibrary(std::string_view path) {
  std::wstring w;
  // An embedded zero would end w.c_str() early, so a shorter path than the one asked for would be
  // loaded.
  if (path.empty() || path.find('\0') != std::string_view::npos || !detail::toWide(path, w)) return nullptr;
  // The altered search path looks for the libraries it needs in its own folder first; it takes a
  // full path with back slashes.
  for (wchar_t &c : w) {
    if (c == L'/') c = L'\\';
  }
  return ::LoadLibraryExW(w.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool freeLibrary(ModuleHandle module) {
  return module != nullptr && ::FreeLibrary(static_cast<HMODULE>(module)) != FALSE;
}

void *procAddress(ModuleHandle module, const char *name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

bool moduleFileName(const void *address, std::string &out) {
  HMODULE module = nullptr;
  // The first flag makes the call take an address inside a module instead of a name. The second
  // leaves the reference count alone, so the handle found here must not be freed.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
    return false;
  }
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return false;
    // A name that does not fit is cut off and the buffer size returned, so only a smaller count
    // proves the name is whole. The buffer then grows from 260 to 520 characters and so on.
    if (n < name.size()) {
      name.resize(n);
      return detail::fromWide(name, out);
    }
    name.resize(name.size() * 2);
  }
}

int fileVersion(std::string_view path, FileVersion &out) {
  std::wstring w;
  if (path.empty() || !detail::toWide(path, w)) return kNoFileVersion;
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(w.c_str(), &ignored);
  // A file that is missing and one without a version resource both end here, apart from a resource
  // that exists but cannot be read.
  if (size == 0) return kNoFileVersion;
  std::vector<unsigned char> record(size);
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  // VerQueryValueW points fixed into record, so the numbers must be copied out while record is
  // alive.
  if (!::GetFileVersionInfoW(w.c_str(), 0, size, record.data()) ||
      !::VerQueryValueW(record.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || fixed == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != kModuleVersionSignature) {
    return kFileVersionQueryFailed;
  }
  // Each 32-bit half packs two 16-bit parts, the high word first: 0x000A0002 gives 10 and 2.
  out.parts[0] = HIWORD(fixed->dwFileVersionMS);
  out.parts[1] = LOWORD(fixed->dwFileVersionMS);
  out.parts[2] = HIWORD(fixed->dwFileVersionLS);
  out.parts[3] = LOWORD(fixed->dwFileVersionLS);
  return kFileVersionOk;
}

}  // namespace platform
