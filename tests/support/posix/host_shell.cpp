/*
 * Runs host commands through popen, which uses /bin/sh, and makes temporary folders with mkdtemp.
 * Here the test and the commands share one file system, so no name needs translating.
 */
#include "host_shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace omk::test {

HostShellResult hostShell(const std::string &command) {
  HostShellResult result;
  // The parentheses make the redirection cover the whole command: in "a; b" the errors of both are
  // caught.
  const std::string full = "(" + command + ") 2>&1";
  FILE *pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string sharedTempFolder(const std::string &prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace omk::test
