// The terminal and standard input of a command-line host, for the secrets it asks for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class LineRead {
  kRead,        // `line` holds the line, without its end
  kNoTerminal,  // the process has no controlling terminal
  kEnd,         // the input ended before any byte of a line (or the read failed)
  kTooLong,     // the line was longer than the limit; it was read to its end and wiped
};

// The console form of CredUICmdLinePromptForCredentials: writes `prompt` to the controlling
// terminal and reads one line from it with echo off. The terminal's settings come back even when
// a signal ends the process during the read. `line` is wiped first and never reallocated, so no
// copy of the secret is left behind.
LineRead readTerminalSecret(std::string_view prompt, std::string &line, std::size_t limit);

// ReadConsole after WriteConsole on the console: the same as readTerminalSecret with echo on, for
// answers that are no secret.
LineRead readTerminalLine(std::string_view prompt, std::string &line, std::size_t limit);

// ReadFile on the standard input handle, one line: reads byte by byte, so nothing past the line end
// is consumed and a second call reads the next line. A CR before the LF is dropped; a last line
// without a line end counts as a line. Same buffer
// rules as readTerminalSecret.
LineRead readInputLine(std::string &line, std::size_t limit);

// Overwrites the text's bytes with zeros (in a way the compiler keeps) and empties it.
void wipeText(std::string &text);

}  // namespace platform
