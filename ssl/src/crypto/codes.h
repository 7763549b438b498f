// Result codes of the SSL library under the library's own names, from the one table of the
// public codes (VortaAcSSLCodes.def). 0 is success; 39100 to 39149 are alert descriptions offset by
// 39100, which the server sends as fatal alerts.
#pragma once

namespace omk::ssl::codes {

constexpr int kOk = 0;
#define VLT_SSL_CODE(name, internal, number, reason) constexpr int internal = number;
#include "VortaAcSSLCodes.def"
#undef VLT_SSL_CODE

}  // namespace omk::ssl::codes
