// The texts of the certificate information record are in the ANSI code page (949 on a Korean
// Windows, UTF-8 on the emulated machine); the parser builds them in UTF-8 and converts them here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlt::text {

// utf8 in the ANSI code page, at most capacity bytes, cut after a whole character. A character the
// code page has no form for becomes "?", as the code page's default character; so does a byte that
// is not UTF-8.
std::string ansiField(std::string_view utf8, size_t capacity);

}  // namespace vlt::text
