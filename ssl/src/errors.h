// Reasons of the library's result codes.
#pragma once

namespace omk::ssl {

// The reason text of a code, or null when the code has none.
const char *errorReason(int code);

// Alert descriptions map onto the codes 39100 to 39149.
constexpr int kAlertCodeBase = 39100;
constexpr bool isAlertCode(int code) { return code > kAlertCodeBase && code < kAlertCodeBase + 50; }

}  // namespace omk::ssl
