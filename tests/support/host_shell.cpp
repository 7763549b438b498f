/*
 * Rewrites text for the side that reads it: arguments for /bin/sh, paths for Windows calls.
 */
#include "host_shell.h"

namespace omk::test {

std::string shellQuote(const std::string &argument) {
  std::string out = "'";
  // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : argument) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string wineName(const std::string &hostPath) {
  std::string out = "Z:" + hostPath;
  for (char &c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace omk::test
