/*
 * Copies the agent command's arguments into owned strings and returns what agent::runAgent gives
 * for them.
 */
#include <string>
#include <vector>

#include "agent_main.h"
#include "commands.h"

namespace ommica {

int runAgent(std::span<const std::string_view> args) {
  return agent::runAgent(std::vector<std::string>(args.begin(), args.end()));
}

}  // namespace ommica
