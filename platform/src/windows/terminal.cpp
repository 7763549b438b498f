// Secret lines from the console (echo off) and from standard input.
#include "platform/terminal.h"

#include "line_reader.h"
#include "wide.h"

namespace platform {
namespace {

// Reads one line from h, a byte at a time.
LineRead readLine(HANDLE h, std::string &line, std::size_t limit) {
  return detail::readLineOf(
      [h](char &c) {
        DWORD count = 0;
        return ::ReadFile(h, &c, 1, &count, nullptr) && count == 1;
      },
      line, limit);
}

void writeAll(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    DWORD count = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &count, nullptr) || count == 0) return;
    text.remove_prefix(count);
  }
}

// The console's input mode while echo is off, for the handler that puts it back when Ctrl+C or
// closing the console ends the process during the read.
HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;

BOOL WINAPI restoreConsole(DWORD) {
  if (g_console != INVALID_HANDLE_VALUE) ::SetConsoleMode(g_console, g_savedMode);
  return FALSE;
}

class EchoOff {
 public:
  explicit EchoOff(HANDLE console) {
    if (!::GetConsoleMode(console, &g_savedMode)) return;
    g_console = console;
    ::SetConsoleCtrlHandler(restoreConsole, TRUE);
    m_active = ::SetConsoleMode(console, (g_savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT) != 0;
  }
  ~EchoOff() {
    if (g_console == INVALID_HANDLE_VALUE) return;
    if (m_active) ::SetConsoleMode(g_console, g_savedMode);
    ::SetConsoleCtrlHandler(restoreConsole, FALSE);
    g_console = INVALID_HANDLE_VALUE;
  }
  EchoOff(const EchoOff &) = delete;
  EchoOff &operator=(const EchoOff &) = delete;

 private:
  bool m_active = false;
};


// The console's own input and output, whatever standard input and output were redirected to.
LineRead readConsole(std::string_view prompt, std::string &line, std::size_t limit, bool echo) {
  wipeText(line);
  const detail::Handle input(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
  const detail::Handle output(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  DWORD mode = 0;
  if (!input.valid() || !output.valid() || !::GetConsoleMode(input.get(), &mode)) return LineRead::kNoTerminal;
  writeAll(output.get(), prompt);
  if (echo) return readLine(input.get(), line, limit);
  LineRead result;
  {
    const EchoOff echoOff(input.get());
    result = readLine(input.get(), line, limit);
  }
  // The user's Enter was not echoed.
  writeAll(output.get(), "\r\n");
  return result;
}

}  // namespace

LineRead readTerminalSecret(std::string_view prompt, std::string &line, std::size_t limit) {
  return readConsole(prompt, line, limit, false);
}

LineRead readTerminalLine(std::string_view prompt, std::string &line, std::size_t limit) {
  return readConsole(prompt, line, limit, true);
}

LineRead readInputLine(std::string &line, std::size_t limit) {
  return readLine(::GetStdHandle(STD_INPUT_HANDLE), line, limit);
}

void wipeText(std::string &text) {
  ::SecureZeroMemory(text.data(), text.size());
  text.clear();
}

}  // namespace platform
