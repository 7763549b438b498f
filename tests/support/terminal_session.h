// Runs a program on a pseudo-terminal of its own, as a user at a terminal runs it, and types answers
// when it reads with echo off.
#pragma once

#include <string>
#include <vector>

namespace omk::test {

struct TerminalResult {
  int status = -1;     // exit status; -1 when it did not end in time or did not exit normally
  std::string screen;  // everything the program wrote to the terminal
  int answered = 0;    // answers typed
};

// Starts argv[0] (a path) with the terminal as its controlling terminal and standard streams. Each
// time the program switches echo off, the next answer is typed with a line end; a program that
// never does gets no input. Waits at most `seconds` for the program to end.
TerminalResult runOnTerminal(const std::vector<std::string> &argv, const std::vector<std::string> &answers,
                             double seconds = 30);

}  // namespace omk::test
