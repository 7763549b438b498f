// The system's own folders as the core's path rules need them. Texts are in the ANSI code page.
#pragma once

#include <string>

// The system drive: the system folder's text up to its first backslash (for example "C:"), at
// most 259 characters. False when the system folder cannot be read, is longer than 1023 bytes,
// or starts with a backslash.
bool systemDriveOf(std::string &drive);

// The folder named by the environment variable "UserProfile", read as UTF-16 and converted to
// the ANSI code page. False when it is missing, longer than 259 UTF-16 characters, or not
// convertible.
bool userProfileFolder(std::string &folder);
