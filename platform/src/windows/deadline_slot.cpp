// The Windows edition sets and reads deadlines only in the process's own programs' threads, within
// one copy of this layer: a thread-local record serves.
#include "deadline_slot.h"

namespace platform::detail {
namespace {

thread_local std::optional<std::chrono::steady_clock::time_point> tDeadline;

}  // namespace

std::optional<std::chrono::steady_clock::time_point> loadDeadline() { return tDeadline; }

void storeDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { tDeadline = deadline; }

}  // namespace platform::detail
