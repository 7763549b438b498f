// The parts of one URL of the HTTP client. Only "http://" and "https://" URLs with a path slash
// after the host are usable; everything else parses to kUnusable and its exchange fails.
#pragma once

#include <string>
#include <string_view>

struct OMKInetURL {
  enum Scheme : int { kHttp = 0, kHttps = 1, kFtp = 2, kUnusable = 3 };

  int scheme = kUnusable;
  std::string host;
  int port = -1;
  std::string path;        // after the host's "/", without parameters, query and fragment
  std::string parameters;  // after ";"
  std::string query;       // after "?"
  std::string fragment;    // after "#"

  // Scheme prefixes compare without regard to letter case; user information before an "@" in the
  // authority is skipped; a bracketed host or a port outside 0 to 65535 is unusable.
  static OMKInetURL parse(std::string_view text);
};

namespace omk::inet {

// The value of the decimal number at the start of text, as atol reads it (leading blanks, a sign,
// digits up to the first non-digit; none gives 0). Saturates instead of overflowing.
long long leadingDecimal(std::string_view text);

}  // namespace omk::inet
