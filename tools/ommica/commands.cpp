#include <cstdio>

#include "commands.h"

namespace ommica {

namespace {

const Command kCommands[] = {
    {"media", "[--type N] [--raw]",
     "List the storage media that may hold certificates. --raw writes exactly the media list a\n"
     "      page receives (--type 0 drive roots, the default; 1 media codes; other: empty entries).",
     runMedia},
    {"paths", "", "Show the base folders of the certificate trees, the private folder and the drives.",
     runPaths},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

void printUsage(bool toStandardError) {
  FILE *out = toStandardError ? stderr : stdout;
  std::fputs("Usage: ommica <command> [options]\n"
             "       ommica --help\n"
             "\n"
             "Commands:\n",
             out);
  for (const Command &command : kCommands) {
    std::fprintf(out, "  %.*s%s%.*s\n      %.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), command.arguments.empty() ? "" : " ",
                 static_cast<int>(command.arguments.size()), command.arguments.data(),
                 static_cast<int>(command.summary.size()), command.summary.data());
  }
  std::fputs("\nThe machine is described by $OMMICA_HOME/machine.conf (default ~/.ommica).\n", out);
}

}  // namespace ommica
