/*
 * Loads a plug-in library between OLE set-up and tear-down and calls the registration or
 * unregistration function it exports, giving back whether the library loaded, not whether the call
 * succeeded.
 */
#include "Registration.h"

#include <windows.h>
#include <ole2.h>

namespace omk::setup {

namespace {

using EntryPoint = HRESULT(STDAPICALLTYPE *)();

HMODULE load(const std::string &path) {
  // The flag makes the loader look for dependencies in the library's own folder, which requires
  // `path` to be absolute.
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

bool callRegistration(const std::string &path, RegistrationCall call, bool retry) {
  OleInitialize(nullptr);
  HMODULE library = load(path);
  if (library == nullptr && retry) {
    OleUninitialize();
    OleInitialize(nullptr);
    library = load(path);
  }
  if (library == nullptr) {
    OleUninitialize();
    return false;
  }
  const char *name = call == RegistrationCall::kRegister ? "DllRegisterServer" : "DllUnregisterServer";
  // What the entry point answers is not examined: a plug-in reports its own failures.
  if (auto entry = reinterpret_cast<EntryPoint>(reinterpret_cast<void *>(GetProcAddress(library, name)))) {
    entry();
  }
  // Unloaded while OLE is still initialised, since the library's clean-up may need it.
  FreeLibrary(library);
  OleUninitialize();
  return true;
}

}  // namespace omk::setup
