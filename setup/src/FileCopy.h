// One file copied into the installation folder, asking the user to retry while it fails.
#pragma once

#include <string>

namespace omk::setup {

// Copies `source` over `target`. While the copy fails the user is asked (OK retries, Cancel gives
// up); false when the user gave up.
bool copyWithRetry(const std::string &source, const std::string &target);

}  // namespace omk::setup
