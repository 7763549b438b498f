/*
 * Presents a machine to the platform code by writing machine.conf into a temporary OMMICA_HOME and
 * having the profile reloaded. The setters for the configuration store their value and call write,
 * which writes the whole file anew from the members; environmentUserProfile changes the process
 * environment alone. The constructor saves the variables it changes and the destructor puts them
 * back. The environment belongs to the whole process, so profiles that overlap must end in reverse
 * order of their creation.
 */
#include "machine_profile.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/profile.h"

extern char **environ;

namespace omk::test {
namespace {

// toupper is undefined for negative values, which a plain char can hold, hence the cast.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Matches every mix of cases, such as USERPROFILE; the length test keeps out longer names that
// only begin this way.
bool isUserProfileName(const std::string &name) {
  return name.size() == 11 && strncasecmp(name.c_str(), "UserProfile", 11) == 0;
}

}  // namespace

MachineProfile::MachineProfile() {
  if (const char *old = std::getenv("OMMICA_HOME")) savedHome_ = old;
  for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    // The first '=' ends the name; later ones belong to the value.
    size_t eq = entry.find('=');
    if (eq != std::string::npos && isUserProfileName(entry.substr(0, eq))) {
      savedUserProfile_.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
  }
  // Removal waits until the walk is over, because unsetenv changes the environ array the loop
  // above reads.
  for (const auto &[name, value] : savedUserProfile_) ::unsetenv(name.c_str());

  std::string pattern = (std::filesystem::temp_directory_path() / "ommica-profile-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  home_ = pattern;
  ::setenv("OMMICA_HOME", home_.c_str(), 1);
  // This writes the first machine.conf and reloads the profile, so home_ and OMMICA_HOME must be
  // set before it.
  drive('C', "fixed");
}

MachineProfile::~MachineProfile() {
  std::error_code ec;
  // With an error code a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(home_, ec);
  if (savedHome_) ::setenv("OMMICA_HOME", savedHome_->c_str(), 1);
  else ::unsetenv("OMMICA_HOME");
  ::unsetenv("UserProfile");
  // Any value from environmentUserProfile is gone by now, and each saved variable returns under
  // its own spelling. The reload comes last so that it sees the restored environment.
  for (const auto &[name, value] : savedUserProfile_) ::setenv(name.c_str(), value.c_str(), 1);
  platform::reloadProfile();
}

MachineProfile &MachineProfile::version(const std::string &majorMinor) {
  version_ = majorMinor;
  write();
  return *this;
}

MachineProfile &MachineProfile::user(const std::string &name) {
  user_ = name;
  write();
  return *this;
}

MachineProfile &MachineProfile::systemRoot(const std::string &windowsDirectory) {
  systemRoot_ = windowsDirectory;
  write();
  return *this;
}

MachineProfile &MachineProfile::integrity(const std::string &level) {
  integrity_ = level;
  write();
  return *this;
}

MachineProfile &MachineProfile::elevation(const std::string &answer) {
  elevation_ = answer;
  write();
  return *this;
}

// The folder has the lower-case letter and the map key the upper-case one, so 'e' and 'E' mean the
// same drive. A second call for a letter keeps the folder and the files in it.
MachineProfile &MachineProfile::drive(char letter, const std::string &type) {
  std::string folder = makeFolder(std::string("drive_") + static_cast<char>(std::tolower(letter)));
  return driveAt(letter, type, folder);
}

MachineProfile &MachineProfile::driveAt(char letter, const std::string &type, const std::string &hostFolder) {
  drives_[upper(letter)] = Drive{type, hostFolder};
  write();
  return *this;
}

// An empty folder is the mark of a drive without a medium, for write as well as for hostFolder.
MachineProfile &MachineProfile::slot(char letter, const std::string &type) { return driveAt(letter, type, ""); }

MachineProfile &MachineProfile::removeDrive(char letter) {
  drives_.erase(upper(letter));
  write();
  return *this;
}

MachineProfile &MachineProfile::autoMounts(bool on) {
  auto_ = on;
  write();
  return *this;
}

MachineProfile &MachineProfile::link(const std::string &windowsPrefix, const std::string &hostFolder) {
  // Links are appended, so a prefix given twice appears twice in the file.
  links_.emplace_back(windowsPrefix, hostFolder);
  write();
  return *this;
}

MachineProfile &MachineProfile::environmentUserProfile(const std::string &value) {
  ::setenv("UserProfile", value.c_str(), 1);
  return *this;
}

// Empty integrity and elevation leave their lines out, while an empty system root is still written
// as an empty value.
void MachineProfile::write() {
  std::ofstream out(home_ + "/machine.conf", std::ios::trunc);
  out << "[windows]\n"
      << "version = " << version_ << "\n"
      << "user = " << user_ << "\n"
      << "systemroot = " << systemRoot_ << "\n"
      << (integrity_.empty() ? "" : "integrity = " + integrity_ + "\n")
      << (elevation_.empty() ? "" : "elevation = " + elevation_ + "\n")
      << "[drives]\n";
  for (const auto &[letter, d] : drives_) {
    // A drive gives "E = removable, /host/folder", a slot just "F = removable".
    out << letter << " = " << d.type << (d.folder.empty() ? "" : ", " + d.folder) << "\n";
  }
  out << "auto = " << (auto_ ? "yes" : "no") << "\n[links]\n";
  for (const auto &[prefix, folder] : links_) out << prefix << " = " << folder << "\n";
  // Closing first brings write errors to light for the check and completes the file before the
  // platform reads it.
  out.close();
  if (!out) throw std::runtime_error("cannot write machine.conf");
  platform::reloadProfile();
}

}  // namespace omk::test
