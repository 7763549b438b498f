// Removal: the plug-ins unregistered, the installed libraries and configuration files deleted and
// the uninstall entry removed.
#pragma once

namespace omk::setup {

enum class RemovalMode {
  kAsked,   // "-ui": confirmed first, ends with a final message
  kSilent,  // undoing a failed installation: no confirmation, no final message
};

// The exit code: 0 when the removal ran (or the user declined it), -1 when the Windows directory
// could not be determined.
int runRemoval(RemovalMode mode);

}  // namespace omk::setup
