// A plug-in's own registration entry point, called with OLE initialised.
#pragma once

#include <string>

namespace omk::setup {

enum class RegistrationCall { kRegister, kUnregister };

// Loads the library at `path` (its dependencies found beside it), calls DllRegisterServer or
// DllUnregisterServer when it has one, and frees it. With `retry`, a library that does not load is
// tried once more with OLE initialised afresh. False when the library could not be loaded.
bool callRegistration(const std::string &path, RegistrationCall call, bool retry);

}  // namespace omk::setup
