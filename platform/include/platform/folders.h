// Well-known folders of the emulated machine, as Windows-style paths.
#pragma once

#include <string>

namespace platform {

// GetSystemDirectoryA: the Windows directory + "\system32", e.g. "C:\Windows\system32".
bool systemDirectory(std::string &out);

// GetWindowsDirectoryA: [windows] systemroot, default "C:\Windows".
bool windowsDirectory(std::string &out);

// "Program Files" on the system drive, e.g. "C:\Program Files".
std::string programFilesDirectory();

}  // namespace platform
