// DllRegisterServer and DllUnregisterServer: the module's AppID script, the class script and the
// type library, under the system's default locale.
#include <windows.h>
#include <ole2.h>

#include <string>

#include "ComOwners.h"
#include "Module.h"
#include "OMKControlIdentity.h"
#include "Registrar.h"
#include "ResourceIds.h"
#include "platform/text.h"

namespace omkax {
namespace {

// The thread's locale is the system default while the registration runs.
class SystemLocale {
 public:
  // The initializer reads the old locale before the body replaces it, so the destructor can put it
  // back on every way out, an early return or an exception included.
  SystemLocale() : previous_(::GetThreadLocale()) { ::SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  ~SystemLocale() { ::SetThreadLocale(previous_); }
  SystemLocale(const SystemLocale &) = delete;
  SystemLocale &operator=(const SystemLocale &) = delete;

 private:
  LCID previous_;
};

std::string utf8(std::u16string_view text) {
  std::string out;
  platform::wideToUtf8(text, out);
  return out;
}

// A REGISTRY resource's script text; empty when the module lacks it.
std::string_view scriptOf(int id) {
  HRSRC found = ::FindResourceW(moduleHandle(), MAKEINTRESOURCEW(id), L"REGISTRY");
  if (found == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(moduleHandle(), found);
  const void *bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {};
  // The view points straight into the loaded module's resource data, with no copy made. Its length
  // comes from the resource's size, so the script needs no terminating NUL, and the view is good
  // only while the module stays loaded.
  return std::string_view(static_cast<const char *>(bytes), ::SizeofResource(moduleHandle(), found));
}

HRESULT applyScript(int id, const Replacements &replacements, bool registering) {
  const std::string_view script = scriptOf(id);
  // A resource that is present but has no bytes is reported the same way as a missing one.
  if (script.empty()) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  return applyRegistryScript(script, replacements, registering);
}

HRESULT registerTypeLibrary(const std::wstring &path) {
  ComPtr<ITypeLib> library;
  // REGKIND_NONE only loads the library, so the registry is written by the explicit
  // RegisterTypeLib call alone and its failure is what the caller sees.
  if (HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()); FAILED(hr)) return hr;
  std::wstring file = path;  // the call takes a non-const text
  return ::RegisterTypeLib(library.get(), file.data(), nullptr);
}

HRESULT unregisterTypeLibrary(const std::wstring &path) {
  ComPtr<ITypeLib> library;
  if (HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()); FAILED(hr)) return hr;
  TLIBATTR *attributes = nullptr;
  if (HRESULT hr = library->GetLibAttr(&attributes); FAILED(hr)) return hr;
  // The identity to remove is read from the library file itself. The result is held in hr so that
  // the attributes, which the library owns, are given back whether or not the call succeeded.
  const HRESULT hr = ::UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                         attributes->lcid, attributes->syskind);
  library->ReleaseTLibAttr(attributes);
  return hr;
}

HRESULT registration(bool registering) {
  const std::wstring path = modulePath();
  if (path.empty()) return HRESULT_FROM_WIN32(::GetLastError());
  // The cast relies on wchar_t being a 16-bit UTF-16 unit on Windows, the same size as char16_t.
  const std::string module = utf8(std::u16string_view(reinterpret_cast<const char16_t *>(path.data()), path.size()));
  const std::string appId = utf8(omk::script::kControlModuleAppId);
  const Replacements appIdOnly = {{"APPID", appId}};
  const Replacements classScript = {{"MODULE", module}, {"APPID", appId}};
  SystemLocale locale;
  // Either direction stops at its first failure and leaves the finished steps as they are. Removal
  // takes the class and the type library first and the AppID last, so the AppID entry outlasts the
  // class script's entries, which are given the same APPID value.
  if (registering) {
    if (HRESULT hr = applyScript(kAppIdScript, appIdOnly, true); FAILED(hr)) return hr;
    if (HRESULT hr = applyScript(kClassScript, classScript, true); FAILED(hr)) return hr;
    return registerTypeLibrary(path);
  }
  if (HRESULT hr = applyScript(kClassScript, classScript, false); FAILED(hr)) return hr;
  if (HRESULT hr = unregisterTypeLibrary(path); FAILED(hr)) return hr;
  return applyScript(kAppIdScript, appIdOnly, false);
}

}  // namespace
}  // namespace omkax

STDAPI DllRegisterServer() {
  // A C++ exception must not cross the COM entry point into the caller, so whatever is thrown, by
  // a string allocation for example, becomes a failure code.
  try {
    return omkax::registration(true);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

STDAPI DllUnregisterServer() {
  try {
    return omkax::registration(false);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
