/*
 * Keeps a network deadline per thread that a nested scope can bring forward but not push back.
 * Scopes must end in reverse order of creation, since each restores the value it found.
 */
#include "platform/network_deadline.h"

#include <algorithm>

namespace platform {
namespace {

thread_local std::optional<std::chrono::steady_clock::time_point> current;

}  // namespace

NetworkDeadline::NetworkDeadline(std::chrono::steady_clock::duration length) : previous_(current) {
  const auto end = std::chrono::steady_clock::now() + length;
  // With 5 s left outside, a 30 s scope still ends after 5 s.
  current = previous_ ? std::min(*previous_, end) : end;
}

NetworkDeadline::~NetworkDeadline() { current = previous_; }

std::optional<std::chrono::steady_clock::time_point> networkDeadline() { return current; }

}  // namespace platform
