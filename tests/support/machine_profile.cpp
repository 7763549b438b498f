// The parts of the test machine profile that are the same on both editions; the rest is in
// posix/ (the emulated machine) and windows/ (the Wine prefix).
#include "machine_profile.h"

#include <cctype>
#include <filesystem>

namespace omk::test {

std::string MachineProfile::hostFolder(char letter) const {
  auto it = drives_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  return it == drives_.end() ? std::string() : it->second.folder;
}

std::string MachineProfile::makeFolder(const std::string &name) const {
  std::filesystem::path p = std::filesystem::path(home_) / name;
  std::filesystem::create_directories(p);
  return p.string();
}

}  // namespace omk::test
