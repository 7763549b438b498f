// Windows edition only: texts as COM carries them. A BSTR made from a page's or the core's text may
// hold a password, a code or a key, so its characters are wiped before it is freed.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string_view>

namespace platform {

// A new BSTR of a UTF-8 text (invalid UTF-8 gives the empty text); null when out of memory.
BSTR newBstrOfUtf8(std::string_view utf8);

// Zeroes a BSTR's characters, then frees it; nothing for null.
void freeWipedBstr(BSTR text);

}  // namespace platform
