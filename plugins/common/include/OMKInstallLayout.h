// Where an installed host finds what was installed with it: the surrogate program and the
// distribution's configuration folder, relative to the module that runs this code.
#pragma once

#include <string>

namespace omk::script {

// The folder (host path) of the program or plug-in holding this code, with `relative` below it
// ("/"-separated, ".." allowed), when that path exists; empty otherwise.
std::string besideThisModule(const std::string &relative);

// The installation folder whose config/ the hosts provision the user's private folder from:
// OMMICA_INSTALL_DIR when set, else ../share/ommica beside the program when it holds config/
// (the installed layout: /usr/bin/ommica and /usr/share/ommica/config); empty when neither.
std::string installationFolder();

}  // namespace omk::script
