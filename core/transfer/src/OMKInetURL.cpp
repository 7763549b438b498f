/*
 * Splits a URL into scheme, host, port, path, parameters, query and fragment. The scheme and
 * authority are taken from the front, then the rest is cut at its marks. Failure is shown by the
 * scheme kUnusable, not by an error code, so callers test the scheme before using other fields.
 * leadingDecimal also serves the response code, which reads status codes and body lengths with it.
 */
#include "OMKInetURL.h"

#include <array>
#include <cctype>
#include <limits>

namespace omk::inet {

// Reads blanks, an optional sign and then digits up to the first other character: "8080abc" gives
// 8080, and a text without digits gives 0.
long long leadingDecimal(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Below this limit, value * 10 + 9 still fits. Further digits are passed over without being
  // added, so an overlong number stays huge and the range checks on ports and body lengths refuse
  // it.
  constexpr long long kLimit = std::numeric_limits<long long>::max() / 10 - 9;
  long long value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    if (value < kLimit) value = value * 10 + (text[at] - '0');
  }
  return negative ? -value : value;
}

}  // namespace omk::inet

namespace {

struct SchemeRow {
  std::string_view prefix;
  int defaultPort;
};
// A row's index becomes url.scheme, so the order must match the scheme values the class declares.
constexpr std::array<SchemeRow, 3> kSchemes{{{"http://", 80}, {"https://", 443}, {"ftp://", 21}}};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so the prefixes in the table must be lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Cuts text at the first `mark`: what follows goes to `after`, text keeps what precedes.
void splitAt(std::string_view &text, char mark, std::string &after) {
  const size_t at = text.find(mark);
  // Without the mark both strings stay as they were, so the field keeps its initial value.
  if (at == std::string_view::npos) return;
  after = text.substr(at + 1);
  text = text.substr(0, at);
}

}  // namespace

OMKInetURL OMKInetURL::parse(std::string_view text) {
  OMKInetURL url;
  int defaultPort = -1;
  for (size_t i = 0; i < kSchemes.size(); ++i) {
    if (startsWithNoCase(text, kSchemes[i].prefix)) {
      url.scheme = static_cast<int>(i);
      defaultPort = kSchemes[i].defaultPort;
      text.remove_prefix(kSchemes[i].prefix.size());
      break;
    }
  }
  if (url.scheme == kUnusable) return url;

  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    url.scheme = kUnusable;
    return url;
  }
  std::string_view authority = text.substr(0, slash);
  std::string_view rest = text.substr(slash + 1);
  // User information ends at the authority's "@"; an "@" in the path or query is not one.
  if (const size_t at = authority.find('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 address is refused, since the search for ":" below would cut inside it.
  if (!authority.empty() && authority.front() == '[') {
    url.scheme = kUnusable;
    return url;
  }
  if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    url.host = authority.substr(0, colon);
    const long long port = omk::inet::leadingDecimal(authority.substr(colon + 1));
    if (port < 0 || port > 65535) {
      url.scheme = kUnusable;
      return url;
    }
    url.port = static_cast<int>(port);
  } else {
    url.host = authority;
    url.port = defaultPort;
  }

  // The order matters: a "?" or ";" after "#" belongs to the fragment, and a ";" after "?" to the
  // query. "a/b;p=1?x=2#top" gives fragment "top", query "x=2", parameters "p=1" and path "a/b".
  splitAt(rest, '#', url.fragment);
  splitAt(rest, '?', url.query);
  splitAt(rest, ';', url.parameters);
  url.path = rest;
  return url;
}
