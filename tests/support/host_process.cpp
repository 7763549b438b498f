/*
 * Starts a host program in the background through hostShell and follows it by its output file. The
 * constructor keeps the process number that the shell echoes; waitFor rereads the whole file until
 * the wanted text appears, and announcedPort builds on it to find a port.
 */
#include "host_process.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "host_shell.h"

namespace omk::test {

// exec keeps the program in the process whose number "echo $!" prints. Its output must go to the
// file, or hostShell would go on reading the pipe until the program ends.
HostProcess::HostProcess(const std::string &command, const std::string &outputFile) : outputFile_(outputFile) {
  // setsid: the program leads a process group of its own, which the destructor ends whole.
  const HostShellResult started = hostShell("setsid sh -c " + shellQuote("exec " + command) + " >" +
                                            shellQuote(outputFile) + " 2>&1 </dev/null & echo $!");
  if (started.status == 0) pid_ = std::strtol(started.output.c_str(), nullptr, 10);
}

HostProcess::~HostProcess() {
  // The negative number addresses the whole group; the plain number is tried when that fails.
  if (pid_ > 0) hostShell("kill -TERM -- -" + std::to_string(pid_) + " 2>/dev/null || kill -TERM " + std::to_string(pid_));
}

std::string HostProcess::output() const {
  std::ifstream in(outputFile_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text is looked for before the clock, so text already there succeeds even with 0 seconds.
bool HostProcess::waitFor(const std::string &text, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

int announcedPort(const HostProcess &server, double seconds) {
  // Each wait has the full time, so the call may take twice `seconds`.
  if (!server.waitFor("ACCEPT", seconds) || !server.waitFor("\n", seconds)) return 0;
  std::smatch m;
  const std::string out = server.output();
  static const std::regex kAccept(R"(ACCEPT [^\s:]*:(\d+))");
  return std::regex_search(out, m, kAccept) ? std::stoi(m[1]) : 0;
}

int freeHostPort() {
  const HostShellResult r = hostShell(
      "python3 -c 'import socket; s = socket.socket(); s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])'");
  return r.status == 0 ? std::atoi(r.output.c_str()) : 0;
}

}  // namespace omk::test
