// The words of a command line as ommica, ommica-agent and omk-relay read them: "--name=value" is
// the option --name followed by its value, as if given as two words; a lone "--" ends the options,
// and every word after it is an operand, even one that starts with "-".
//
//   for (const omk::cli::Word &word : omk::cli::readWords(args)) ...
//   ommica info -- --odd-folder-name      -> operand "--odd-folder-name"
//   ommica list --media=101                -> "--media", "101"
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace omk::cli {

struct Word {
  std::string text;
  bool operand = false;  // came after "--": never an option, whatever it looks like
};

std::vector<Word> readWords(std::span<const std::string_view> args);
std::vector<Word> readWords(const std::vector<std::string> &args);

}  // namespace omk::cli
