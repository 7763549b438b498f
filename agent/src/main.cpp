// ommica-agent [--listen 127.0.0.1:PORT] [--allow-origin ORIGIN]...
// Answers the script method set to pages of the allowed origins until SIGINT or SIGTERM.
#include <string>
#include <vector>

#include "agent_main.h"
#include "platform/modules.h"

// The version GetVersion answers, the plug-in's: pages that check it see the module they expect.
OMK_MODULE_VERSION(1, 0, 1, 0);

int main(int argc, char **argv) { return agent::runAgent(std::vector<std::string>(argv + 1, argv + argc)); }
