// Where the installer writes: the Windows directory, the Program Files folder and folder checks.
#pragma once

#include <string>

namespace omk::setup {

// The Windows directory as the installer takes it (on NT 5.x the system directory's drive + "\WINNT");
// false when it cannot be determined.
bool windowsDirectory(std::string &folder);
// The shell's Program Files folder, or the Windows directory's drive + "\Program Files".
std::string programFilesFolder(const std::string &windowsFolder);
bool folderExists(const std::string &path);
bool fileExists(const std::string &path);
// True when `path` is a folder afterwards, made here if it was missing.
bool ensureFolder(const std::string &path);

}  // namespace omk::setup
