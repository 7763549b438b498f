// Under Wine the machine is the test prefix itself: its drives are the ones scripts/test-windows.sh
// prepared (E: removable, F: CD-ROM, G: network, H: fixed, folders below OMK_WINE_DRIVES) and C:,
// and its version, integrity and system folder are Wine's. A profile here gives each test its own
// user profile folder (UserProfile, so its own local certificate tree and private folder) and a
// fresh medium in a prepared drive; what only the emulated machine can change is refused, so a test
// that needs it belongs to the Linux edition.
#include "machine_profile.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host_shell.h"
#include "platform/paths.h"

namespace omk::test {
namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

struct PreparedDrive {
  char letter;
  const char *type;
  const char *folder;  // below OMK_WINE_DRIVES
};
constexpr PreparedDrive kPrepared[] = {
    {'E', "removable", "removable"}, {'F', "cdrom", "cdrom"}, {'G', "remote", "network"}, {'H', "fixed", "fixed"}};

[[noreturn]] void onlyEmulated(const std::string &what) {
  throw std::logic_error(what + ": only the Linux edition's emulated machine can change this");
}

std::string environment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

void setEnvironment(const char *name, const std::string &value) {
  // The process environment, which GetEnvironmentVariableW reads, and the C runtime's copy.
  ::SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
  _putenv_s(name, value.c_str());
}

}  // namespace

MachineProfile::MachineProfile() {
  if (const char *old = std::getenv("OMMICA_HOME")) savedHome_ = old;
  savedUserProfile_.emplace_back("UserProfile", environment("UserProfile"));
  home_ = sharedTempFolder("ommica-profile");
  setEnvironment("OMMICA_HOME", wineName(home_));
  user(user_);
  drive('C', "fixed");
}

MachineProfile::~MachineProfile() {
  // The host removes the folder: the core's log may still be open, and a Windows removal of an
  // open file fails (where libstdc++'s remove_all then never returns).
  hostShell("rm -rf " + shellQuote(home_));
  setEnvironment("OMMICA_HOME", savedHome_.value_or(""));
  for (const auto &[name, value] : savedUserProfile_) setEnvironment(name.c_str(), value);
}

MachineProfile &MachineProfile::version(const std::string &) { onlyEmulated("the Windows version"); }
MachineProfile &MachineProfile::systemRoot(const std::string &) { onlyEmulated("the Windows directory"); }
MachineProfile &MachineProfile::integrity(const std::string &) { onlyEmulated("the integrity level"); }
MachineProfile &MachineProfile::elevation(const std::string &) { onlyEmulated("the elevation answer"); }

MachineProfile &MachineProfile::user(const std::string &name) {
  user_ = name;
  setEnvironment("UserProfile", wineName(makeFolder("Users/" + name)));
  return *this;
}

MachineProfile &MachineProfile::drive(char letter, const std::string &type) {
  letter = upper(letter);
  if (letter == 'C' && type == "fixed") {
    std::string folder;
    if (!platform::hostPath("C:\\", folder)) throw std::runtime_error("the prefix has no drive C:");
    drives_[letter] = Drive{type, folder};
    return *this;
  }
  for (const PreparedDrive &d : kPrepared) {
    if (d.letter != letter || type != d.type) continue;
    const std::string root = environment("OMK_WINE_DRIVES");
    if (root.empty()) throw std::runtime_error("OMK_WINE_DRIVES names no prepared drives");
    const std::filesystem::path folder = std::filesystem::path(root) / d.folder;
    // A fresh medium: whatever an earlier test left goes.
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(entry.path(), ec);
    drives_[letter] = Drive{type, folder.string()};
    return *this;
  }
  onlyEmulated(std::string("drive ") + letter + ": of type " + type);
}

MachineProfile &MachineProfile::driveAt(char, const std::string &, const std::string &) {
  onlyEmulated("a drive's host folder");
}
MachineProfile &MachineProfile::slot(char, const std::string &) { onlyEmulated("a drive slot without a medium"); }
MachineProfile &MachineProfile::removeDrive(char) { onlyEmulated("the drive list"); }

MachineProfile &MachineProfile::autoMounts(bool on) {
  if (on) onlyEmulated("mounted media");
  return *this;
}

MachineProfile &MachineProfile::link(const std::string &, const std::string &) { onlyEmulated("folder links"); }

MachineProfile &MachineProfile::environmentUserProfile(const std::string &value) {
  setEnvironment("UserProfile", value);
  return *this;
}

void MachineProfile::write() {}

}  // namespace omk::test
