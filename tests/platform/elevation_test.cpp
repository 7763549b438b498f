// The consent prompt asked on a terminal: the typed answer decides.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "machine_profile.h"
#include "platform/elevation.h"

namespace {

struct Asked {
  int status = -1;     // 0 accepted, 1 declined
  std::string screen;  // what the prompt wrote on the terminal
};

// elevationConsent in a child whose controlling terminal is a new pseudo-terminal, with `typed`
// already waiting there.
Asked askOnTerminal(const std::string &typed) {
  Asked asked;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return asked;
  if (pid == 0) ::_exit(platform::elevationConsent("Ommica UAC Control") ? 0 : 1);
  const std::string line = typed + "\n";
  if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::kill(pid, SIGKILL);
  for (struct pollfd ready{master, POLLIN, 0}; ::poll(&ready, 1, 10000) > 0;) {
    char buffer[512];
    const ssize_t count = ::read(master, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // the child's side is closed
    asked.screen.append(buffer, static_cast<size_t>(count));
  }
  int status = 0;
  ::kill(pid, SIGKILL);  // no effect once it has ended
  ::waitpid(pid, &status, 0);
  ::close(master);
  if (WIFEXITED(status)) asked.status = WEXITSTATUS(status);
  return asked;
}

TEST(ElevationConsent, AskOnTheTerminal) {
  omk::test::MachineProfile machine;
  const struct {
    const char *typed;
    bool accepted;
  } kCases[] = {{"y", true}, {"YES", true}, {"  yes ", true}, {"n", false}, {"", false}, {"yess", false}, {"ok", false}};
  for (const char *answer : {"ask", ""}) {  // ask is the default
    machine.elevation(answer);
    for (const auto &c : kCases) {
      SCOPED_TRACE(std::string(answer) + ": " + c.typed);
      const Asked asked = askOnTerminal(c.typed);
      EXPECT_EQ(asked.status, c.accepted ? 0 : 1);
      EXPECT_NE(asked.screen.find("allow Ommica UAC Control to make changes"), std::string::npos) << asked.screen;
    }
  }
}

// accept and decline answer without a question, terminal or not.
TEST(ElevationConsent, ProfileAnswers) {
  omk::test::MachineProfile machine;
  machine.elevation("accept");
  EXPECT_EQ(askOnTerminal("n").status, 0);
  machine.elevation("decline");
  const Asked declined = askOnTerminal("y");
  EXPECT_EQ(declined.status, 1);
  EXPECT_EQ(declined.screen.find("allow"), std::string::npos);
}

}  // namespace
