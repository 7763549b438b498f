// The entry in the system's list of installed programs.
#pragma once

#include <string>

namespace omk::setup {

// Writes "DisplayName" and "UninstallString" (the installed program with "-ui"); false when the
// key cannot be opened or created or a value cannot be set.
bool writeUninstallEntry(const std::string &installFolder);
// Removes the entry; a missing entry is left alone.
void removeUninstallEntry();

}  // namespace omk::setup
