/*
 * Decides by exact text match whether a Host or Origin value is on one of two lists, which the
 * constructor fills from the port and the configured origins. Configured origins pass through
 * normalizeOrigin first, so originAllowed can compare the incoming value as it stands. After
 * construction the lists are only read.
 */
#include "access_policy.h"

#include <algorithm>
#include <charconv>

namespace agent {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

bool hostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '[' ||
         c == ']' || c == ':';
}

}  // namespace

std::optional<std::string> normalizeOrigin(std::string_view text) {
  std::string s = lower(text);
  if (!s.empty() && s.back() == '/') s.pop_back();
  std::string_view scheme;
  uint16_t defaultPort = 0;
  if (s.starts_with("http://")) {
    scheme = "http://";
    defaultPort = 80;
  } else if (s.starts_with("https://")) {
    scheme = "https://";
    defaultPort = 443;
  } else {
    return std::nullopt;
  }
  std::string_view rest = std::string_view(s).substr(scheme.size());
  std::string_view host = rest;
  std::optional<uint16_t> port;
  size_t colon = rest.rfind(':');
  size_t bracket = rest.rfind(']');
  // A colon before the last "]" belongs to an IPv6 address: "[::1]" has no port, while
  // "[::1]:8080" splits at the colon after the bracket.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = rest.substr(0, colon);
    std::string_view digits = rest.substr(colon + 1);
    uint16_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars reports a value above 65535 through ec and stops early at a stray character, so
    // "80a" fails on end.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value == 0) {
      return std::nullopt;
    }
    port = value;
  }
  // A path or user information is caught here, since "/" and "@" are not host characters.
  if (host.empty() || !std::all_of(host.begin(), host.end(), hostCharacter)) return std::nullopt;
  std::string out = std::string(scheme) + std::string(host);
  if (port && *port != defaultPort) out += ":" + std::to_string(*port);
  return out;
}

AccessPolicy::AccessPolicy(uint16_t port, const std::vector<std::string> &allowedOrigins) : port_(port) {
  std::string p = std::to_string(port);
  for (const char *name : {"127.0.0.1", "localhost"}) {
    hosts_.push_back(std::string(name) + ":" + p);
    // The agent's own page is always allowed to use it.
    origins_.push_back("http://" + std::string(name) + (port == 80 ? "" : ":" + p));
    // Clients leave the default port out of Host, so on port 80 the bare name must match too.
    if (port == 80) hosts_.push_back(name);
  }
  for (const auto &origin : allowedOrigins) {
    if (auto o = normalizeOrigin(origin)) origins_.push_back(*o);
  }
}

bool AccessPolicy::hostAllowed(std::string_view host) const {
  return std::find(hosts_.begin(), hosts_.end(), lower(host)) != hosts_.end();
}

bool AccessPolicy::originAllowed(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

}  // namespace agent
