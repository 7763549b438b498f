// One line of a secret, read byte by byte so nothing past its end is consumed; both editions read
// their bytes their own way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/terminal.h"

namespace platform::detail {

// readByte gives the next byte, or false at the end of the input or on an error. `line` is wiped
// first and reserved for limit bytes, so it is never reallocated; a CR before the LF is dropped.
LineRead readLineOf(const std::function<bool(char &)> &readByte, std::string &line, std::size_t limit);

}  // namespace platform::detail
