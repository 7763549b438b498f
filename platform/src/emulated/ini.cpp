/*
 * Splits configuration text into entries of section, key and value, and supplies the helpers that
 * trim and compare words. parseIni goes line by line, drops comments and stamps each entry with
 * the last section header accepted. Malformed lines go to the caller's list by number and parsing
 * carries on. Case folding covers A to Z only, so it does not depend on the locale.
 */
#include "ini.h"

namespace platform::detail {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  const char *blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

namespace {

// A ";" that follows a blank starts a comment; one inside a word (a path) does not.
std::string_view stripComment(std::string_view s) {
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == ';' && (s[i - 1] == ' ' || s[i - 1] == '\t')) return s.substr(0, i);
  }
  return s;
}

}  // namespace

std::vector<IniEntry> parseIni(std::string_view text, std::vector<int> &bad) {
  std::vector<IniEntry> entries;
  std::string section;
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;

    std::string_view line = trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    line = trim(stripComment(line));
    // The line cannot be empty here: its first character is neither a blank nor ";", and
    // stripComment keeps at least that character.
    if (line.front() == '[') {
      if (line.back() != ']') {
        bad.push_back(number);
        continue;
      }
      section.clear();
      for (char c : trim(line.substr(1, line.size() - 2))) section.push_back(lowerAscii(c));
      continue;
    }
    // Only the first "=" splits, so "a = b=c" has the value "b=c".
    size_t eq = line.find('=');
    std::string_view key = eq == std::string_view::npos ? std::string_view() : trim(line.substr(0, eq));
    if (key.empty()) {
      bad.push_back(number);
      continue;
    }
    entries.push_back({section, std::string(key), std::string(trim(line.substr(eq + 1))), number});
  }
  return entries;
}

}  // namespace platform::detail
