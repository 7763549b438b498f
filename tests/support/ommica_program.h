// Runs the ommica program of the build tree ($OMK_BINARY_DIR/tools/ommica/ommica) as a user runs it,
// in the test's machine profile (OMMICA_HOME is inherited).
#pragma once

#include <string>
#include <vector>

namespace omk::test {

struct ProgramResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// A file of the build tree: "$OMK_BINARY_DIR/<below>" ("tools/omk-fixture/omk-fixture").
std::string buildTreePath(const std::string &below);

// `arguments` is shell text: quote what holds blanks.
ProgramResult runOmmica(const std::string &arguments);

// Shell text that hands ommica its passwords as lines of standard input:
// "--password-stdin < 'FILE'", with FILE written into `folder`.
std::string passwordsOnStandardInput(const std::string &folder, const std::vector<std::string> &lines);

}  // namespace omk::test
