#include "terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace omk::test {

TerminalResult runOnTerminal(const std::vector<std::string> &argv, const std::vector<std::string> &answers,
                             double seconds) {
  TerminalResult result;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Reads what the program wrote, waiting at most waitMs; false once its side is closed.
  const auto drain = [&](int waitMs) {
    for (struct pollfd ready{master, POLLIN, 0}; ::poll(&ready, 1, waitMs) > 0; waitMs = 0) {
      char buffer[1024];
      const ssize_t count = ::read(master, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return false;  // EIO: the program's side of the terminal is closed
      result.screen.append(buffer, static_cast<size_t>(count));
    }
    return true;
  };
  // The program writes its prompt before it switches echo off, and nothing while it waits; so new
  // output since the last answer and echo off mean it waits for the next one.
  size_t screenAtLastAnswer = 0;
  for (bool open = true; open;) {
    struct termios settings {};
    const bool echoOff = ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) == 0;
    open = drain(0);
    if (open && echoOff && result.screen.size() > screenAtLastAnswer &&
        result.answered < static_cast<int>(answers.size())) {
      const std::string line = answers[result.answered++] + "\n";
      if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      screenAtLastAnswer = result.screen.size();
    }
    if (open) open = drain(10);
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  if (WIFEXITED(status) && std::chrono::steady_clock::now() <= deadline) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace omk::test
