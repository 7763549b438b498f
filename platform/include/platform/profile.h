// The machine profile: the folder that holds machine.conf (the emulated machine's drives, links,
// user and version) and the other per-machine files.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The profile folder: $OMMICA_HOME, else $HOME/.ommica. Created on first use, together with a
// machine.conf that spells out the defaults. Empty when it cannot be found or created.
std::string profileFolder();

// True when this process made the profile (wrote its first machine.conf): notes that every later
// run would repeat about a fresh machine are given once, then.
bool profileMade();

// One [links] entry of machine.conf: a Windows folder prefix ("C:\Users\kim\NPKI") and the host
// folder it stands for.
struct FolderLink {
  std::string windowsPrefix;
  std::string hostFolder;
};
// The [links] of the profile, in the order machine.conf gives them.
std::vector<FolderLink> folderLinks();

// Drops every cached value, so the next call reads OMMICA_HOME and machine.conf again. Tests call it
// after pointing OMMICA_HOME at a profile of their own.
void reloadProfile();

}  // namespace platform
