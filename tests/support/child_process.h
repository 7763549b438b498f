// A program run by a test: its own process group, output into a file, optional text on its
// standard input. The destructor kills the whole group and reaps it, so no peer outlives its test.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace omk::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Starts argv[0] (looked up in PATH) with standard output and error going to outputFile. input is
  // written to its standard input; closeInput closes the input afterwards (else it stays open until
  // the process ends). false when it cannot start.
  bool start(const std::vector<std::string> &argv, const std::string &outputFile, const std::string &input = {},
             bool closeInput = true);
  // Waits at most seconds for the process to end; true with its exit status (128 + signal when a
  // signal ended it).
  bool wait(double seconds, int &status);
  // Polls the output file until it holds text, at most seconds.
  bool waitForOutput(const std::string &text, double seconds) const;
  // Polls the output file until done(output) is true, at most seconds.
  bool waitFor(const std::function<bool(const std::string &)> &done, double seconds) const;
  std::string output() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string outputFile_;
  bool reaped_ = false;
};

// The port a server announces with a whole line "ACCEPT host:port" (openssl s_server does), or 0
// when it says nothing within seconds.
int announcedPort(const ChildProcess &server, double seconds);

}  // namespace omk::test
