// The configuration folder copied into the installation folder with its subfolders.
#pragma once

#include <string>

namespace omk::setup {

// Copies every file and subfolder of `source` into `target` (which exists), overwriting files even
// when they are read-only. 0, or -1 when a file could not be copied; the rest is copied regardless.
int copyFolder(const std::string &source, const std::string &target);

}  // namespace omk::setup
