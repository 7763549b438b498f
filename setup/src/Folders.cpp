/*
 * Finds the installer's base folders and answers simple questions about paths through the ANSI
 * Windows calls.
 */
#include "Folders.h"

#include <windows.h>
#include <shlobj.h>

namespace omk::setup {

namespace {

constexpr DWORD kPathLimit = 4096;

// "C:\WINNT\system32" gives "C:"; a path without a backslash comes back whole.
std::string driveOf(const std::string &path) { return path.substr(0, path.find('\\')); }

bool isNt5() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return false;
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 5;
}

}  // namespace

bool windowsDirectory(std::string &folder) {
  std::string buffer(kPathLimit, '\0');
  if (isNt5()) {
    const UINT length = GetSystemDirectoryA(buffer.data(), kPathLimit);
    // On success the length excludes the terminator; a buffer too small yields the size needed
    // instead, hence the upper bound.
    if (length > 0 && length < kPathLimit) {
      buffer.resize(length);
      folder = driveOf(buffer) + "\\WINNT";
      return true;
    }
  }
  // Also reached on NT 5.x when the system directory could not be read.
  const UINT length = GetWindowsDirectoryA(buffer.data(), kPathLimit);
  if (length == 0 || length >= kPathLimit) return false;
  buffer.resize(length);
  folder = buffer;
  return true;
}

std::string programFilesFolder(const std::string &windowsFolder) {
  char buffer[MAX_PATH] = {};
  if (SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_PROGRAM_FILES, FALSE)) return buffer;
  return driveOf(windowsFolder) + "\\Program Files";
}

bool folderExists(const std::string &path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool fileExists(const std::string &path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ensureFolder(const std::string &path) {
  // CreateDirectoryA makes just the last component, so callers create parents first; a file of
  // that name makes it fail.
  return folderExists(path) || CreateDirectoryA(path.c_str(), nullptr) != 0;
}

}  // namespace omk::setup
