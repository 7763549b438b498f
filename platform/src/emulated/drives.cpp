// Drive bit mask, types and volume checks from [drives] (and the auto-detected mounts).
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

#include "machine.h"
#include "platform/drives.h"

namespace platform {
namespace {

// "X:\", "X:/" or "X:": the drive's index; -1 for any other text.
int rootIndex(std::string_view root) {
  if (root.size() < 2 || root.size() > 3 || root[1] != ':') return -1;
  if (root.size() == 3 && root[2] != '\\' && root[2] != '/') return -1;
  const int c = std::toupper(static_cast<unsigned char>(root[0]));
  return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

}  // namespace

uint32_t logicalDrives() {
  uint32_t mask = 0;
  const detail::DriveTable drives = detail::currentDrives(*detail::profile());
  for (size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].mapped) mask |= uint32_t{1} << i;
  }
  return mask;
}

int driveType(std::string_view root) {
  const int index = rootIndex(root);
  if (index < 0) return kDriveNoRootDir;
  const detail::Drive d = detail::currentDrives(*detail::profile())[static_cast<size_t>(index)];
  return d.mapped ? d.type : kDriveNoRootDir;
}

bool volumeInformation(std::string_view root) {
  const int index = rootIndex(root);
  if (index < 0) return false;
  const detail::Drive d = detail::currentDrives(*detail::profile())[static_cast<size_t>(index)];
  if (!d.mapped || d.folder.empty()) return false;
  DIR *dir = ::opendir(d.folder.c_str());
  if (dir == nullptr) return false;
  ::closedir(dir);
  return true;
}

}  // namespace platform
