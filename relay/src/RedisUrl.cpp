/*
 * Splits a Redis store URL into the parts of a RedisAddress and makes a printable form of such a
 * URL. parseRedisUrl picks the socket or the TCP form by prefix, lets takeCredentials cut user and
 * password off the front, then peels database and port off what is left. Optional parts the URL
 * leaves out keep the values already in the address. A false return can leave the address half
 * filled, so callers must not use it then.
 */
#include "RedisUrl.h"

#include <string_view>

#include "Number.h"
#include "VortaAcIO.h"

namespace omk::relay {
namespace {

constexpr std::string_view kTcp = "redis://", kUnix = "redis+unix:";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool percentDecode(std::string_view text, std::string &out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%40" gives 4 * 16 + 0 = 64, '@', while a text ending in "%4" is
    // refused.
    if (i + 2 >= text.size()) return false;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

bool parseInt(std::string_view text, int min, int max, int &out) {
  uint32_t value = 0;
  if (!parseBounded(text, static_cast<uint32_t>(min), static_cast<uint32_t>(max), value)) return false;
  out = static_cast<int>(value);
  return true;
}

// "[USER]:PASSWORD@" at the front of rest, taken off it.
bool takeCredentials(std::string_view &rest, RedisAddress &address) {
  // The last '@' ends the credentials, so an unescaped '@', '/' or '?' in the password stays in
  // it. The first ':' then splits user from password before decoding, so a ':' in the user must be
  // written %3A.
  const size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return true;
  const std::string_view credentials = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  const size_t colon = credentials.find(':');
  if (colon == std::string_view::npos) return percentDecode(credentials, address.password);  // PASSWORD@
  return percentDecode(credentials.substr(0, colon), address.user) &&
         percentDecode(credentials.substr(colon + 1), address.password) && !address.password.empty();
}

}  // namespace

RedisAddress::~RedisAddress() { VLT_Memory_Wipe(password.data(), password.size()); }

bool parseRedisUrl(const std::string &url, RedisAddress &address) {
  std::string_view rest(url);
  if (rest.starts_with(kUnix)) {
    rest.remove_prefix(kUnix.size());
    if (rest.starts_with("//")) rest.remove_prefix(2);
    if (!takeCredentials(rest, address)) return false;
    if (const size_t query = rest.find('?'); query != std::string_view::npos) {
      const std::string_view parameters = rest.substr(query + 1);
      rest = rest.substr(0, query);
      if (!parameters.starts_with("db=") || !parseInt(parameters.substr(3), 0, 65535, address.database)) return false;
    }
    address.socketPath = std::string(rest);
    return !address.socketPath.empty();
  }
  if (!rest.starts_with(kTcp)) return false;
  rest.remove_prefix(kTcp.size());
  if (!takeCredentials(rest, address)) return false;
  if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
    const std::string_view database = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
    // A bare trailing '/' leaves the database as it was.
    if (!database.empty() && !parseInt(database, 0, 65535, address.database)) return false;
  }
  std::string_view host = rest;
  if (rest.starts_with('[')) {  // [V6]:PORT
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    // After ']' comes nothing, which keeps the port, or ':' and a port: "[::1]:6380" gives host
    // "::1" and port 6380.
    if (!rest.empty() && (!rest.starts_with(':') || !parseInt(rest.substr(1), 1, 65535, address.port))) return false;
  } else if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    if (!parseInt(rest.substr(colon + 1), 1, 65535, address.port)) return false;
  }
  address.host = std::string(host);
  return !address.host.empty();
}

std::string redactedStoreUrl(const std::string &url) {
  if (!url.starts_with(kTcp) && !url.starts_with(kUnix)) return url;
  const size_t at = url.rfind('@');
  if (at == std::string::npos) return url;
  const size_t scheme = url.starts_with(kTcp) ? kTcp.size() : kUnix.size() + (url.compare(kUnix.size(), 2, "//") == 0 ? 2 : 0);
  const size_t colon = url.find(':', scheme);
  const size_t secretStart = colon != std::string::npos && colon < at ? colon + 1 : scheme;
  return url.substr(0, secretStart) + "***" + url.substr(at);
}

}  // namespace omk::relay
