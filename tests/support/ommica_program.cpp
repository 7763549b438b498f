/*
 * Runs the built program through the shell and collects its exit status and both output streams.
 * Standard output comes through the pipe of popen, which carries one stream, so standard error
 * goes through a temporary file. passwordsOnStandardInput prepares text for the arguments of
 * runOmmica.
 */
#include "ommica_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace omk::test {

std::string buildTreePath(const std::string &below) {
  const char *build = std::getenv("OMK_BINARY_DIR");
  return std::string(build != nullptr ? build : ".") + "/" + below;
}

ProgramResult runOmmica(const std::string &arguments) {
  const char *build = std::getenv("OMK_BINARY_DIR");
  ProgramResult run;
  char errorFile[] = "/tmp/ommica-stderr-XXXXXX";
  // mkstemp puts the real name into errorFile and creates the file; the descriptor is not needed,
  // as the shell opens the file by name.
  const int fd = ::mkstemp(errorFile);
  if (fd < 0) return run;
  ::close(fd);
  const std::string command = "'" + std::string(build != nullptr ? build : ".") + "/tools/ommica/ommica' " +
                              arguments + " 2>'" + errorFile + "'";
  // When popen fails, status stays -1 and both outputs stay empty.
  if (FILE *pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, count);
    const int wait = ::pclose(pipe);
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  }
  std::ifstream err(errorFile, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  ::unlink(errorFile);
  return run;
}

std::string passwordsOnStandardInput(const std::string &folder, const std::vector<std::string> &lines) {
  static int count = 0;
  // The counter gives each call its own file, so texts returned earlier keep their passwords. The
  // stream closes on return, before the caller can run the command.
  const std::string file = folder + "/passwords-" + std::to_string(++count);
  std::ofstream out(file, std::ios::trunc);
  for (const std::string &line : lines) out << line << '\n';
  return "--password-stdin < '" + file + "'";
}

}  // namespace omk::test
