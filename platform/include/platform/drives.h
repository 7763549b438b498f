// Drives of the emulated machine, from the [drives] section of machine.conf.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

enum DriveType : int {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdrom = 5,
  kDriveRamdisk = 6,
};

// GetLogicalDrives: bit 0 is A, bit 25 is Z; slots without a medium are included.
uint32_t logicalDrives();

// GetDriveTypeA: root is "X:\" (also "X:", "X:/"); 1 when the letter is not mapped or the text is not
// a drive root.
int driveType(std::string_view root);

// GetVolumeInformationA succeeds: the drive is mapped, has a medium and its folder is readable.
bool volumeInformation(std::string_view root);

}  // namespace platform
