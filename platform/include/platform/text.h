// Code-page conversions. The ANSI code page of the emulated machine is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// MultiByteToWideChar(CP_ACP): false on invalid UTF-8 (bad sequences, overlong forms, surrogates,
// code points above U+10FFFF); out is left empty then.
bool ansiToWide(std::string_view ansi, std::u16string &out);

// WideCharToMultiByte(CP_ACP): false on an unpaired surrogate; out is left empty then.
bool wideToAnsi(std::u16string_view wide, std::string &out);

}  // namespace platform
