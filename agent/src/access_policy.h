// Who may talk to the agent: requests must name the agent's own loopback address in Host (a DNS
// name rebound to 127.0.0.1 does not), and pages must come from an origin on the allow-list or
// from the agent's own page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

// An origin in the form browsers send it: lower-case scheme "http" or "https", lower-case host,
// and a port only when it is not the scheme's default; a trailing "/" is dropped. Empty when the
// text is no such origin (a path, user information, "null", another scheme).
std::optional<std::string> normalizeOrigin(std::string_view text);

class AccessPolicy {
 public:
  AccessPolicy(uint16_t port, const std::vector<std::string> &allowedOrigins);

  bool hostAllowed(std::string_view host) const;
  bool originAllowed(std::string_view origin) const;
  uint16_t port() const { return port_; }

 private:
  uint16_t port_;
  std::vector<std::string> hosts_;
  std::vector<std::string> origins_;
};

}  // namespace agent
