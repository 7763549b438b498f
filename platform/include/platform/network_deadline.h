// One bound on every network wait of a task: a peer that trickles a byte at a time keeps each
// receive under its own time-out, so only an overall deadline ends the task in time.
#pragma once

#include <chrono>
#include <optional>

namespace platform {

// While it lives, the connects, sends and receives of the calling thread give up (as a time-out)
// once `length` has passed from its construction. Nested deadlines keep the earlier one.
class NetworkDeadline {
 public:
  explicit NetworkDeadline(std::chrono::steady_clock::duration length);
  ~NetworkDeadline();
  NetworkDeadline(const NetworkDeadline &) = delete;
  NetworkDeadline &operator=(const NetworkDeadline &) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> previous_;
};

// The calling thread's deadline, when one is set.
std::optional<std::chrono::steady_clock::time_point> networkDeadline();

}  // namespace platform
