// ommica-agent's settings: the address it listens on and the origins whose pages it answers, from
// the profile's agent.conf and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

inline constexpr uint16_t kDefaultPort = 18473;

struct AgentOptions {
  std::string host = "127.0.0.1";
  uint16_t port = kDefaultPort;
  std::vector<std::string> allowedOrigins;  // normalised
  bool help = false;
  bool version = false;
};

// Reads "listen = 127.0.0.1:PORT" and "allow-origin = ORIGIN" lines ("#" starts a comment) into
// options. False with a message in error for a line it cannot take.
bool readAgentConfig(std::string_view text, AgentOptions &options, std::string &error);

// Applies --listen 127.0.0.1:PORT, --allow-origin ORIGIN (repeatable), --help and --version; an
// option's value may also follow "=" (--listen=127.0.0.1:PORT).
bool parseAgentArguments(const std::vector<std::string> &args, AgentOptions &options, std::string &error);

}  // namespace agent
