// One line per request on standard error: time, client address, kind, result, milliseconds.
// Never a code, hash code, key or certificate.
#pragma once

#include <cstdint>
#include <string>

namespace omk::relay {

void logRequest(const std::string &address, const std::string &kind, int result, int64_t milliseconds);

}  // namespace omk::relay
