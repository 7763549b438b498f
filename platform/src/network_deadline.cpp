#include "platform/network_deadline.h"

#include <algorithm>

#include "deadline_slot.h"

namespace platform {

NetworkDeadline::NetworkDeadline(std::chrono::steady_clock::duration length) : previous_(detail::loadDeadline()) {
  const auto end = std::chrono::steady_clock::now() + length;
  detail::storeDeadline(previous_ ? std::min(*previous_, end) : end);
}

NetworkDeadline::~NetworkDeadline() { detail::storeDeadline(previous_); }

std::optional<std::chrono::steady_clock::time_point> networkDeadline() { return detail::loadDeadline(); }

}  // namespace platform
