// Code-page conversions. The ANSI code page of the emulated machine is UTF-8; a Korean Windows's
// is 949.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// MultiByteToWideChar(CP_ACP): false on invalid UTF-8 (bad sequences, overlong forms, surrogates,
// code points above U+10FFFF); out is left empty then.
bool ansiToWide(std::string_view ansi, std::u16string &out);

// WideCharToMultiByte(CP_ACP): false on an unpaired surrogate; out is left empty then.
bool wideToAnsi(std::u16string_view wide, std::string &out);

// MultiByteToWideChar(CP_UTF8) with MB_ERR_INVALID_CHARS: the same refusals as ansiToWide.
bool utf8ToWide(std::string_view utf8, std::u16string &out);

// WideCharToMultiByte(CP_UTF8): false on an unpaired surrogate; out is left empty then.
bool wideToUtf8(std::u16string_view wide, std::string &out);

}  // namespace platform
