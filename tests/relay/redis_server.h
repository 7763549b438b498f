// A redis-server of the test's own on a unix socket in a temporary folder, without persistence;
// stopped at the end of the scope.
#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace relaytest {

class RedisServer {
 public:
  RedisServer();
  ~RedisServer();
  RedisServer(const RedisServer &) = delete;
  RedisServer &operator=(const RedisServer &) = delete;

  bool running() const { return running_; }
  // The store URL relays take.
  std::string url() const { return "redis+unix:" + socket_; }
  std::string log() const;
  void stop();
  bool start();

 private:
  std::string folder_;
  std::string socket_;
  std::unique_ptr<omk::test::ChildProcess> process_;
  bool running_ = false;
  int starts_ = 0;
};

}  // namespace relaytest
