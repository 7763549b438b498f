// Names of the drive types as machine.conf spells them.
#pragma once

#include <string_view>

namespace ommica {

inline std::string_view driveTypeName(int type) {
  switch (type) {
    case 2: return "removable";
    case 3: return "fixed";
    case 4: return "remote";
    case 5: return "cdrom";
    case 6: return "ramdisk";
    case 1: return "no root";
    default: return "unknown";
  }
}

}  // namespace ommica
