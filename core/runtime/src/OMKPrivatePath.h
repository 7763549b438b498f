// The private folder with the code of its failure, for the runtime's own callers.
#pragma once

#include <string>

// Computes the private folder into `out`. 0, or the code it recorded: 450003 (profile folder not
// convertible) or 450902 (no system drive).
int privatePathOf(std::string &out);
