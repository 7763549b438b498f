// ommica-agent's whole run, shared by the ommica-agent program and `ommica agent`.
#pragma once

#include <string>
#include <vector>

namespace agent {

// Reads agent.conf and the arguments, serves until SIGINT or SIGTERM; the exit status (0 done,
// 1 could not serve, 2 bad usage).
int runAgent(const std::vector<std::string> &args);

}  // namespace agent
