// A program of the Linux host run in the background for a test (openssl s_server, gnutls-serv),
// through the host shell, so the Windows edition's tests under Wine reach the same peers. Stopped
// with its process group at the end of the scope.
//
//   omk::test::HostProcess server("openssl s_server -accept 127.0.0.1:0 ...", dir + "/server.out");
//   server.waitFor("ACCEPT", 30);
#pragma once

#include <string>

namespace omk::test {

class HostProcess {
 public:
  // Starts command with the host's /bin/sh, its output into outputFile (a shared temporary file).
  HostProcess(const std::string &command, const std::string &outputFile);
  ~HostProcess();
  HostProcess(const HostProcess &) = delete;
  HostProcess &operator=(const HostProcess &) = delete;

  bool running() const { return pid_ > 0; }
  std::string output() const;
  // Polls the output until it holds text, at most seconds.
  bool waitFor(const std::string &text, double seconds) const;

 private:
  std::string outputFile_;
  long pid_ = 0;
};

// The port a server announces with a whole line "ACCEPT host:port" (openssl s_server does), or 0.
int announcedPort(const HostProcess &server, double seconds);

// A loopback port free at the time of asking, for a server that cannot pick its own.
int freeHostPort();

}  // namespace omk::test
