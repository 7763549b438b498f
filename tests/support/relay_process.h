// An omk-relay started by a test on a loopback port it picks, with its data in a fresh temporary
// folder; stopped (and the folder removed) at the end of the scope.
//
//   omk::test::RelayProcess relay;                       // SQLite, the build's development credential
//   ASSERT_TRUE(relay.running()) << relay.log();
//   relay.url()                                          // "http://127.0.0.1:PORT"
//   omk::test::RelayProcess shared({"--store", "redis://127.0.0.1:6390"});
//   omk::test::RelayProcess({}, "expiry = 2\n");        // written to the file passed with --config
//
// The program is the build tree's relay/omk-relay (OMK_BINARY_DIR, which every test has).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace omk::test {

class RelayProcess {
 public:
  // Starts at once; configText, when given, becomes the --config file.
  explicit RelayProcess(std::vector<std::string> args = {}, const std::string &configText = {});
  ~RelayProcess();
  RelayProcess(const RelayProcess &) = delete;
  RelayProcess &operator=(const RelayProcess &) = delete;

  bool running() const { return port_ != 0; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  uint16_t port() const { return port_; }
  std::string url() const;
  const std::string &dataDir() const { return dataDir_; }
  // Everything the relay wrote (its start line, one line per request, errors).
  std::string log() const;

  // Ends the process with a signal and waits for it; the data folder stays.
  void stop(int signal);
  // Starts it again on the same port and data folder; false when it does not come up.
  bool restart();

  static std::string program();

 private:
  bool start(uint16_t port);

  std::string folder_;
  std::string dataDir_;
  std::vector<std::string> args_;
  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
  int starts_ = 0;
};

}  // namespace omk::test
