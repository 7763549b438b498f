// Names taken from a certificate (issuer organisation, subject name, subject common name) become
// one folder or file-name component when the certificate is saved. A certificate is outside input:
// a name that could lead the save out of the NPKI or GPKI tree, or that Windows cannot store, is
// refused before anything is written.
#pragma once

#include <string_view>

// True when `name` is one plain path component: not empty, not "." or "..", free of control
// characters and of the characters Windows forbids in file names (< > : " / \ | ? *), which also
// rules out separators and drive prefixes, not ending in a dot or space, and not a device name
// (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or without an extension).
bool isInstallableName(std::string_view name);
