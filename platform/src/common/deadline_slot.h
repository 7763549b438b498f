// Where the calling thread's network deadline is kept: one slot per thread for the whole process,
// whichever library's copy of this layer sets it or reads it.
#pragma once

#include <chrono>
#include <optional>

namespace platform::detail {

std::optional<std::chrono::steady_clock::time_point> loadDeadline();
void storeDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace platform::detail
