#include "OMKSystemFolders.h"

#include <string>

#include "platform/platform.h"

namespace {

// The fixed buffers the folder queries were made for: 1024 bytes of system folder, 260 UTF-16
// characters of profile folder and 260 characters of drive part, each with its terminator.
constexpr size_t kSystemFolderBytes = 1023;
constexpr size_t kFolderChars = 259;

}  // namespace

bool systemDriveOf(std::string &drive) {
  std::string system;
  if (!platform::systemDirectory(system) || system.size() > kSystemFolderBytes) return false;
  std::string first = system.substr(0, system.find('\\'));
  if (first.empty()) return false;
  if (first.size() > kFolderChars) first.resize(kFolderChars);
  drive = std::move(first);
  return true;
}

bool userProfileFolder(std::string &folder) {
  std::string value;
  std::u16string wide;
  if (!platform::environmentVariable("UserProfile", value) || !platform::ansiToWide(value, wide) ||
      wide.empty() || wide.size() > kFolderChars) {
    return false;
  }
  std::string ansi;
  if (!platform::wideToAnsi(wide, ansi)) return false;
  folder = std::move(ansi);
  return true;
}
