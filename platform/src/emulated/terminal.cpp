// Secret lines from the terminal (echo off) and from standard input.
#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line_reader.h"

namespace platform {
namespace {

// What a signal handler needs to give the terminal its echo back.
volatile sig_atomic_t g_terminal = -1;
struct termios g_saved;

// Signals whose default action ends or stops the process; m_previous in EchoOff keeps one saved
// action per entry, in this order.
constexpr int kRestoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The raised signal stays blocked until this handler returns, so the default action, set just
// before, takes effect once the echo is back.
void restoreAndReraise(int signal) {
  if (g_terminal >= 0) ::tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Reads one line from fd, a byte at a time.
LineRead readLine(int fd, std::string &line, std::size_t limit) {
  return detail::readLineOf(
      [fd](char &c) {
        for (;;) {
          const ssize_t count = ::read(fd, &c, 1);
          if (count < 0 && errno == EINTR) continue;
          // End of input and a read error both give false, so the line reader sees no difference
          // between them.
          return count == 1;
        }
      },
      line, limit);
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(fd, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

// Echo off for the life of the object, with handlers that switch it back on if a signal ends the
// process meanwhile.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    // Returning here leaves g_terminal at -1, which tells the destructor that no handler was
    // installed and nothing needs undoing.
    if (::tcgetattr(fd, &g_saved) != 0) return;
    struct termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    struct sigaction action {};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kRestoredSignals); ++i) {
      ::sigaction(kRestoredSignals[i], &action, &m_previous[i]);
    }
    // Set before the echo goes off, so a signal from then on finds the terminal to restore;
    // g_saved was filled before the handlers went in.
    g_terminal = fd;
    m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  // Echo comes back while the handlers are still in place; g_terminal is reset before the previous
  // actions return.
  ~EchoOff() {
    if (g_terminal < 0) return;
    if (m_active) ::tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
    g_terminal = -1;
    for (std::size_t i = 0; i < std::size(kRestoredSignals); ++i) {
      ::sigaction(kRestoredSignals[i], &m_previous[i], nullptr);
    }
  }
  EchoOff(const EchoOff &) = delete;
  EchoOff &operator=(const EchoOff &) = delete;

 private:
  struct sigaction m_previous[std::size(kRestoredSignals)] {};
  bool m_active = false;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

LineRead readTerminal(std::string_view prompt, std::string &line, std::size_t limit, bool echo) {
  // Done before anything can fail, so kNoTerminal leaves the caller an empty line instead of old
  // contents.
  wipeText(line);
  // /dev/tty reaches the controlling terminal even when standard input and output are redirected.
  const FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal.get() < 0) return LineRead::kNoTerminal;
  writeAll(terminal.get(), prompt);
  if (echo) return readLine(terminal.get(), line, limit);
  LineRead result;
  {
    // The block ends echoOff before the newline is written, and before terminal closes the
    // descriptor its destructor needs.
    const EchoOff echoOff(terminal.get());
    result = readLine(terminal.get(), line, limit);
  }
  // The user's Enter was not echoed.
  writeAll(terminal.get(), "\n");
  return result;
}

}  // namespace

LineRead readTerminalSecret(std::string_view prompt, std::string &line, std::size_t limit) {
  return readTerminal(prompt, line, limit, false);
}

LineRead readTerminalLine(std::string_view prompt, std::string &line, std::size_t limit) {
  return readTerminal(prompt, line, limit, true);
}

LineRead readInputLine(std::string &line, std::size_t limit) { return readLine(STDIN_FILENO, line, limit); }

// Overwrites before clear(), since size() is 0 afterwards; explicit_bzero is not dropped by the
// compiler as a dead store.
void wipeText(std::string &text) {
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace platform
