// The machine profile as the platform functions see it: machine.conf read once and cached until
// reloadProfile().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

struct Drive {
  bool mapped = false;
  int type = 0;        // DriveType
  std::string folder;  // host folder; empty for a slot without a medium
};
using DriveTable = std::array<Drive, 26>;

struct Link {
  char letter = 0;                      // upper case
  std::vector<std::string> components;  // the Windows prefix below the drive root
  std::string folder;                   // host folder
};

// [windows] elevation: how the consent prompt is answered.
enum class Elevation { kAsk, kAccept, kDecline };

struct Profile {
  std::string home;  // the profile folder; empty when it could not be found or created
  bool made = false;  // this load wrote the profile's machine.conf: the profile is new
  std::string loginName;
  std::string user;
  uint32_t major = 6, minor = 1, build = 0;
  std::string systemRoot;  // "C:\Windows"; empty when the machine reports no Windows directory
  uint32_t integrity = 0;  // [windows] integrity as a mandatory-label RID; 0: from the effective user id
  Elevation elevation = Elevation::kAsk;
  DriveTable drives;       // from [drives], without auto-detected mounts
  bool autoMounts = false;
  std::vector<Link> links;
};

// The cached profile, loaded (and the profile folder created) on first use.
std::shared_ptr<const Profile> profile();

// The drives of the profile plus, with auto = yes, the mounts found right now, so media that
// appear later are seen without a reload.
DriveTable currentDrives(const Profile &p);

// Gives each folder under the given mount bases (sorted by name) the next free letter from D on,
// as a removable drive.
void addMounts(const std::vector<std::string> &bases, DriveTable &drives);

// "X:" followed by "\" or "/" (or nothing): the upper-case letter and the components below the
// root with empty and "." skipped and ".." clamped at the root. False for anything else.
bool splitDrivePath(std::string_view path, char &letter, std::vector<std::string> &components);

// Appends the components of a separator-delimited text to out, skipping empty and "." and letting
// ".." remove the previous component (never more than out held).
void appendComponents(std::string_view text, std::vector<std::string> &out);

// The system drive letter (upper case) of [windows] systemroot, or 0 when there is none.
char systemDriveLetter(const Profile &p);

}  // namespace platform::detail
