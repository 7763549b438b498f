#include "ommica_program.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace omk::test {

ProgramResult runOmmica(const std::string &arguments) {
  const char *build = std::getenv("OMK_BINARY_DIR");
  const std::string command =
      "'" + std::string(build != nullptr ? build : ".") + "/tools/ommica/ommica' " + arguments + " 2>/dev/null";
  ProgramResult run;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, count);
  const int wait = ::pclose(pipe);
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return run;
}

}  // namespace omk::test
