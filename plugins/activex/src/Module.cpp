/*
 * Keeps the DLL's handle, set when the process loads it, and the lock count that decides whether
 * it may be unloaded. The count changes through interlocked calls, so threads need no lock around
 * it.
 */
#include "Module.h"

namespace omkax {
namespace {

HMODULE gModule = nullptr;
LONG gLocks = 0;

}  // namespace

HMODULE moduleHandle() { return gModule; }
void lockModule() { ::InterlockedIncrement(&gLocks); }
void unlockModule() { ::InterlockedDecrement(&gLocks); }
bool moduleLocked() { return ::InterlockedCompareExchange(&gLocks, 0, 0) != 0; }

std::wstring modulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(gModule, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A full buffer means a cut path, so n must be below the size; otherwise 260 grows to 520 and
    // the call is repeated.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace omkax

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    omkax::gModule = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
