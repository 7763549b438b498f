// Installation from the distribution folder (the current directory).
#pragma once

namespace omk::setup {

// The exit code: 0 when installed; -1 when the distribution is incomplete or installing failed (what
// was done is then removed again).
int runInstallation();

}  // namespace omk::setup
