// A failure of the core as the user reads it: words first, the code after ("wrong password
// (2104)"), and an exit status that says which kind of failure it was.
//
// The core leaves a chain of codes for one failing call, innermost first; the outer codes mostly
// say only which step failed because of the one before. The cause shown is the innermost code of
// that run of step codes: the first code, walking inward from the outermost, that says more than
// "this step failed".
#pragma once

#include <string>
#include <vector>

namespace ommica {

struct RecordedError {
  int code = 0;
  std::string text;  // the text recorded with it ("KIX Error", or a relay's own message)
};

// The cause of a failing chain (codes innermost first; `result` is what the call returned and
// counts as the outermost code when the chain does not end with it): its words, its code and the
// exit status of its kind.
struct Cause {
  std::string words;
  int code = 0;
  int status = 0;

  // "<words> (<code>)".
  std::string text() const;
};
Cause causeOf(const std::vector<RecordedError> &chain, int result);

// The exit status of one code's kind; the internal-error status for a code of no known kind.
int statusOfCode(int code);

// Watches the core's error record over one step of a command.
class CoreFailure {
 public:
  // Clears the record's last code and texts, so what is recorded from now on is this step's chain.
  CoreFailure();

  // The chain recorded since construction, innermost first.
  std::vector<RecordedError> chain() const;
  Cause cause(int result) const { return causeOf(chain(), result); }
  // Writes "ommica <command>: <doing>: <cause> (<code>)" to standard error and returns the exit
  // status of the cause's kind.
  int report(const char *command, const std::string &doing, int result) const;
};

// Writes "ommica <command>: <message>" to standard error and returns `status`.
int fail(const char *command, const std::string &message, int status);

}  // namespace ommica
