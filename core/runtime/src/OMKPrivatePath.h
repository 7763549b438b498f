// The private folder with the code of its failure, for the runtime's own callers.
#pragma once

#include <string>

// Computes the private folder into `out`. 0, or the code it recorded: OMK_ERR_ENCODE_MULTIBYTE (profile folder not
// convertible) or OMK_ERR_FS_SYSTEM_DIRECTORY (no system drive).
int privatePathOf(std::string &out);
// The same without recording the code, for a caller that records it later (outside its own lock).
int findPrivatePath(std::string &out);
