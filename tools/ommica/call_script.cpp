/*
 * Cuts one script line into words in a single pass from left to right, giving up on the whole line
 * at the first bad quote.
 */
#include "call_script.h"

namespace ommica {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::optional<std::vector<std::string>> splitCallLine(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return words;
    // A quote counts only at the start of a word: a"b stays one plain word, and "" gives an empty
    // argument.
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      // After a closing quote only a blank or the line's end may follow, so "a b"c is refused.
      if (close + 1 < line.size() && !isBlank(line[close + 1])) return std::nullopt;
      words.emplace_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      const size_t start = i;
      while (i < line.size() && !isBlank(line[i])) ++i;
      words.emplace_back(line.substr(start, i - start));
    }
  }
}

}  // namespace ommica
