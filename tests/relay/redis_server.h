// A redis-server of the test's own on a unix socket in a temporary folder, without persistence;
// stopped at the end of the scope.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace relaytest {

class RedisServer {
 public:
  // extraArgs: more of redis-server's options ("--requirepass", "pw", "--port", "6390", ...).
  explicit RedisServer(std::vector<std::string> extraArgs = {});
  ~RedisServer();
  RedisServer(const RedisServer &) = delete;
  RedisServer &operator=(const RedisServer &) = delete;

  bool running() const { return running_; }
  // The store URL relays take.
  std::string url() const { return "redis+unix:" + socket_; }
  const std::string &socketPath() const { return socket_; }
  std::string log() const;
  void stop();
  bool start();
  pid_t pid() const { return process_ ? process_->pid() : -1; }

 private:
  std::vector<std::string> extraArgs_;
  std::string folder_;
  std::string socket_;
  std::unique_ptr<omk::test::ChildProcess> process_;
  bool running_ = false;
  int starts_ = 0;
};

// The store a test parameterised over both runs on: SQLite (no arguments for the relay) or a
// Redis of its own.
struct TestStore {
  explicit TestStore(bool useRedis);
  bool ready() const { return !redis || redis->running(); }
  std::unique_ptr<RedisServer> redis;
  std::vector<std::string> relayArgs;
};

}  // namespace relaytest
