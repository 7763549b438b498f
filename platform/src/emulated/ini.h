// A small INI reader for machine.conf: "[section]" headers, "key = value" lines, whole-line comments
// starting with ";" or "#", and trailing comments after a blank followed by ";".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

struct IniEntry {
  std::string section;  // lower case
  std::string key;      // as written, trimmed
  std::string value;    // trimmed, comment removed
  int line = 0;
};

// Entries in file order. Lines that are neither headers nor "key = value" are reported in bad
// (their line numbers) and otherwise ignored.
std::vector<IniEntry> parseIni(std::string_view text, std::vector<int> &bad);

std::string_view trim(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);
char lowerAscii(char c);

}  // namespace platform::detail
