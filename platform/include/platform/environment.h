// Process environment as Windows shows it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// GetEnvironmentVariable: names compare without regard to ASCII case. "UserProfile" defaults to
// "C:\Users\<user>" (on the system drive) when the process environment lacks it.
bool environmentVariable(std::string_view name, std::string &out);

}  // namespace platform
