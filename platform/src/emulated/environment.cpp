// Environment lookup with Windows' case-insensitive names.
#include <cstring>

#include "ini.h"
#include "machine.h"
#include "platform/environment.h"

extern char **environ;

namespace platform {

bool environmentVariable(std::string_view name, std::string &out) {
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) return false;
  // An exact name wins over one that differs only in case (a host can hold both).
  const char *found = nullptr;
  for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
    const char *eq = std::strchr(*e, '=');
    if (eq == nullptr) continue;
    std::string_view key(*e, static_cast<size_t>(eq - *e));
    if (key == name) {
      found = eq + 1;
      break;
    }
    if (found == nullptr && detail::equalsNoCase(key, name)) found = eq + 1;
  }
  if (found != nullptr) {
    out = found;
    return true;
  }
  if (detail::equalsNoCase(name, "UserProfile")) {
    auto p = detail::profile();
    const char letter = detail::systemDriveLetter(*p);
    out = std::string(1, letter != 0 ? letter : 'C') + ":\\Users\\" + p->user;
    return true;
  }
  return false;
}

}  // namespace platform
