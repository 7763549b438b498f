// ommica-agent [--listen 127.0.0.1:PORT] [--allow-origin ORIGIN]...
// Answers the script method set to pages of the allowed origins until SIGINT or SIGTERM.
#include <string>
#include <vector>

#include "agent_main.h"

int main(int argc, char **argv) { return agent::runAgent(std::vector<std::string>(argv + 1, argv + argc)); }
