// The command-line words as the programs read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "omk/arguments.h"

namespace {

// Each word as its text, an operand written "<text>" so the table shows which is which.
std::string shown(const std::vector<omk::cli::Word> &words) {
  std::string out;
  for (const omk::cli::Word &word : words) {
    if (!out.empty()) out += " ";
    out += word.operand ? "<" + word.text + ">" : word.text;
  }
  return out;
}

TEST(CommandLineWords, OptionValuesAndTheEndOfOptions) {
  const struct {
    std::vector<std::string> args;
    const char *words;
  } kCases[] = {
      {{"list", "--media=101", "--raw"}, "list --media 101 --raw"},
      {{"--issuer=cn=yessign,o=x", "--serial="}, "--issuer cn=yessign,o=x --serial "},  // split at the first "="
      {{"--media", "101"}, "--media 101"},
      {{"info", "--", "--odd", "-x", "--a=b", "--"}, "info <--odd> <-x> <--a=b> <-->"},
      {{"--=x", "-m=1", "a=b"}, "--=x -m=1 a=b"},  // no option name, a short option, an operand-like word
      {{"--"}, ""},
      {{}, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(shown(omk::cli::readWords(c.args)), c.words);
  }
}

}  // namespace
