// Every shared library of a process carries its own copy of this layer, and a host sets a deadline
// (the agent, around a call into the core) that the toolkits' sockets must honour. A thread-local
// record would be one copy's alone; a thread-specific key of the process is seen by all. The first
// copy loaded makes the key and notes it, with the process number, in the environment; the copies
// loaded after it take that key. Libraries are loaded (and their initialisers run) one at a time,
// so the copies never race to make it.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "deadline_slot.h"

namespace platform::detail {
namespace {

constexpr const char *kKeyVariable = "OMMICA_DEADLINE_KEY";

// The key noted for this process, when there is one it can use.
bool notedKey(pthread_key_t &key) {
  const char *note = std::getenv(kKeyVariable);
  if (note == nullptr) return false;
  const std::string prefix = std::to_string(::getpid()) + ":";
  const std::string_view text(note);
  if (!text.starts_with(prefix)) return false;  // a parent's note
  char *end = nullptr;
  const std::string number(text.substr(prefix.size()));
  const unsigned long value = std::strtoul(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || value >= PTHREAD_KEYS_MAX) return false;
  key = static_cast<pthread_key_t>(value);
  return true;
}

struct Key {
  pthread_key_t key{};
  bool usable = false;
};

const Key &deadlineKey() {
  static const Key key = [] {
    Key k;
    if (notedKey(k.key)) {
      k.usable = true;
    } else if (::pthread_key_create(&k.key, nullptr) == 0) {
      k.usable = true;
      ::setenv(kKeyVariable, (std::to_string(::getpid()) + ":" + std::to_string(k.key)).c_str(), 1);
    }
    return k;
  }();
  return key;
}

// Made while the library loads.
[[maybe_unused]] const Key &kKeyAtLoad = deadlineKey();

// The slot holds the deadline itself, as steady-clock ticks; null means none.
using Ticks = std::chrono::steady_clock::duration;
static_assert(sizeof(Ticks::rep) <= sizeof(void *));

}  // namespace

std::optional<std::chrono::steady_clock::time_point> loadDeadline() {
  const Key &k = deadlineKey();
  if (!k.usable) return std::nullopt;
  const auto raw = reinterpret_cast<std::uintptr_t>(::pthread_getspecific(k.key));
  if (raw == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(Ticks(static_cast<Ticks::rep>(raw)));
}

void storeDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  const Key &k = deadlineKey();
  if (!k.usable) return;
  std::uintptr_t raw = 0;
  // A deadline at tick 0 would read as none; it lies in the past either way.
  if (deadline) raw = static_cast<std::uintptr_t>(std::max<Ticks::rep>(deadline->time_since_epoch().count(), 1));
  ::pthread_setspecific(k.key, reinterpret_cast<void *>(raw));
}

}  // namespace platform::detail
