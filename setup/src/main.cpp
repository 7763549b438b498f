// OMKSetup.exe: installs Ommica from the distribution folder it is started in, or removes it again
// when started with "-ui" (the command the uninstall entry records).
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "Install.h"
#include "Removal.h"

namespace {

// The arguments after the program's own path are exactly "-ui".
bool removalRequested() {
  int count = 0;
  LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return false;
  const bool removal = count == 2 && std::wcscmp(arguments[1], L"-ui") == 0;
  LocalFree(arguments);
  return removal;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    return removalRequested() ? omk::setup::runRemoval(omk::setup::RemovalMode::kAsked)
                              : omk::setup::runInstallation();
  } catch (...) {
    // Out of memory for a path: nothing sensible is left to show.
    return -1;
  }
}
