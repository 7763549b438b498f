// A throw-away machine profile for tests that touch files.
//
//   omk::test::MachineProfile machine;              // C: fixed, version 6.1, user "kim"
//   machine.drive('E', "removable")                 // E: with a medium (a fresh host folder)
//          .slot('F')                               // F: removable slot without a medium
//          .version("5.1");
//   std::string e = machine.hostFolder('E');        // where E:\ lives on the host
//
// The constructor makes a fresh temporary folder, points OMMICA_HOME at it, clears every spelling
// of UserProfile from the process environment (so the profile's default C:\Users\<user> applies)
// and writes machine.conf. Every builder call rewrites machine.conf and calls
// platform::reloadProfile(), so the platform sees the change at once. The destructor removes the
// folder and restores OMMICA_HOME and UserProfile.
//
// Drive folders live inside the temporary folder as drive_<letter> unless driveAt() names one.
// No [links] and auto = no unless asked, so tests never see the real home folder or mounts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace omk::test {

class MachineProfile {
 public:
  MachineProfile();
  ~MachineProfile();
  MachineProfile(const MachineProfile &) = delete;
  MachineProfile &operator=(const MachineProfile &) = delete;

  // [windows]
  MachineProfile &version(const std::string &majorMinor);  // "5.1", "6.1", ...
  MachineProfile &user(const std::string &name);
  MachineProfile &systemRoot(const std::string &windowsDirectory);  // "D:\Windows"; "" = none
  MachineProfile &integrity(const std::string &level);               // "medium", "high"; "" = from the user id
  MachineProfile &elevation(const std::string &answer);              // "ask", "accept", "decline"; "" = unset

  // [drives]. type: removable fixed remote cdrom ramdisk unknown.
  MachineProfile &drive(char letter, const std::string &type);  // medium in a fresh host folder
  MachineProfile &driveAt(char letter, const std::string &type, const std::string &hostFolder);
  MachineProfile &slot(char letter, const std::string &type = "removable");  // no medium
  MachineProfile &removeDrive(char letter);
  MachineProfile &autoMounts(bool on);

  // [links]: a Windows folder prefix to a host folder.
  MachineProfile &link(const std::string &windowsPrefix, const std::string &hostFolder);

  // Sets UserProfile in the process environment (the constructor clears it).
  MachineProfile &environmentUserProfile(const std::string &value);

  // The temporary OMMICA_HOME.
  const std::string &home() const { return home_; }
  // The host folder of a drive with a medium; empty for a slot or an unmapped letter.
  std::string hostFolder(char letter) const;
  // A fresh empty host folder inside the profile, for link targets and the like.
  std::string makeFolder(const std::string &name) const;

 private:
  struct Drive {
    std::string type;
    std::string folder;  // empty: no medium
  };
  void write();

  std::string home_;
  std::string version_ = "6.1";
  std::string user_ = "kim";
  std::string systemRoot_ = "C:\\Windows";
  std::string integrity_;
  std::string elevation_;
  std::map<char, Drive> drives_;
  std::vector<std::pair<std::string, std::string>> links_;
  bool auto_ = false;
  std::optional<std::string> savedHome_;
  std::vector<std::pair<std::string, std::string>> savedUserProfile_;
};

}  // namespace omk::test
