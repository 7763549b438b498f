// The private folder with the code of its failure, and the system version that decides where it
// lies.
#pragma once

#include <string>

// Computes the private folder into `out`:
//   Windows 6 or later: %UserProfile%\AppData\LocalLow\Brennic\.brennic
//   earlier:            <system drive>\Program Files\Brennic\Ommica
// 0, or the code it recorded: OMK_ERR_ENCODE_MULTIBYTE (profile folder not convertible) or
// OMK_ERR_FS_SYSTEM_DIRECTORY (no system drive).
int privatePathOf(std::string &out);
// The same without recording the code, for a caller that records it later (outside its own lock).
int findPrivatePath(std::string &out);

// True when the Windows major version is greater than 5.
bool isVistaOrLater();
