/*
 * Turns arguments into words in one pass, where a single flag remembers that "--" was seen.
 */
#include "omk/arguments.h"

namespace omk::cli {

std::vector<Word> readWords(std::span<const std::string_view> args) {
  std::vector<Word> words;
  bool optionsEnded = false;
  for (const std::string_view arg : args) {
    if (optionsEnded) {
      words.push_back({std::string(arg), true});
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value"; a word of its own that only starts with "--=" names no option.
    if (const size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos && equals > 2) {
      // Splits at the first equals sign: "--a=b=c" gives "--a" and "b=c", and "--a=" gives an
      // empty value.
      words.push_back({std::string(arg.substr(0, equals)), false});
      words.push_back({std::string(arg.substr(equals + 1)), false});
      continue;
    }
    words.push_back({std::string(arg), false});
  }
  return words;
}

std::vector<Word> readWords(const std::vector<std::string> &args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  // The views only borrow from args; each Word copies its text.
  return readWords(views);
}

}  // namespace omk::cli
