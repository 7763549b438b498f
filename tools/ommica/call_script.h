// The lines of an `ommica call --script` file: one call per line, words separated by blanks, a
// word in double quotes may hold blanks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ommica {

// The words of one line; nothing when a quote is not closed or a closing quote runs into the next
// word. An empty list for a blank line.
std::optional<std::vector<std::string>> splitCallLine(std::string_view line);

}  // namespace ommica
