// The process environment; Windows itself compares names without regard to case.
#include "platform/environment.h"

#include "wide.h"

namespace platform {

bool environmentVariable(std::string_view name, std::string &out) {
  std::wstring wideName;
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos ||
      !detail::toWide(name, wideName)) {
    return false;
  }
  std::wstring value(256, L'\0');
  // Repeats because the variable can grow between two calls.
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // A variable that is set but empty also gives 0; only the error code tells it from a missing
    // one.
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    // On success n leaves out the terminator; otherwise it is the size needed including it. A
    // 300-character value first gives 301, then 300 in a buffer of 301.
    if (n < value.size()) {
      value.resize(n);
      return detail::fromWide(value, out);
    }
    value.assign(n, L'\0');
  }
}

}  // namespace platform
