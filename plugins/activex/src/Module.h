// The module: its handle, its lock count (instances, class-factory locks) and its file path.
#pragma once

#include <windows.h>

#include <string>

namespace omkax {

HMODULE moduleHandle();
void lockModule();
void unlockModule();
bool moduleLocked();
// The module's full path; empty when it cannot be read.
std::wstring modulePath();

}  // namespace omkax
