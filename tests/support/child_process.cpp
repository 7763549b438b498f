#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace omk::test {

int announcedPort(const ChildProcess &server, double seconds) {
  // Only a whole line counts: one still being written would give a wrong port.
  const std::regex accept("ACCEPT [0-9.]+:([0-9]+)\n");
  int port = 0;
  server.waitFor(
      [&](const std::string &out) {
        std::smatch m;
        if (std::regex_search(out, m, accept)) port = std::stoi(m[1]);
        return port != 0;
      },
      seconds);
  return port;
}
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(20);

Clock::time_point deadline(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

bool ChildProcess::start(const std::vector<std::string> &argv, const std::string &outputFile,
                         const std::string &input, bool closeInput) {
  if (argv.empty() || pid_ != -1) return false;
  outputFile_ = outputFile;
  // Opened (and emptied) here, before the child exists: a file left by an earlier run under the same
  // name must never be read as this run's output.
  const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return false;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    ::close(out);
    return false;
  }
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(pipeFds[0], 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  pid_ = pid;
  ::close(out);
  ::close(pipeFds[0]);
  input_ = pipeFds[1];
  // Writing to a peer that has gone must not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    ssize_t ignored = ::write(input_, input.data(), input.size());
    (void)ignored;
  }
  if (closeInput) {
    ::close(input_);
    input_ = -1;
  }
  return true;
}

bool ChildProcess::wait(double seconds, int &status) {
  if (pid_ == -1) return false;
  const auto end = deadline(seconds);
  for (;;) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return true;
    }
    if (r < 0 || Clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

bool ChildProcess::waitForOutput(const std::string &text, double seconds) const {
  return waitFor([&](const std::string &out) { return out.find(text) != std::string::npos; }, seconds);
}

bool ChildProcess::waitFor(const std::function<bool(const std::string &)> &done, double seconds) const {
  const auto end = deadline(seconds);
  for (;;) {
    if (done(output())) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

std::string ChildProcess::output() const {
  std::ifstream in(outputFile_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ChildProcess::~ChildProcess() {
  if (input_ >= 0) ::close(input_);
  if (pid_ == -1) return;
  // The whole group: a shell's children go with it.
  ::kill(-pid_, SIGKILL);
  if (!reaped_) ::waitpid(pid_, nullptr, 0);
}

}  // namespace omk::test
