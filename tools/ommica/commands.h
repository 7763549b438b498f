// The command table of the ommica command line. A command gets its own arguments (without the
// command name) and returns the process exit status: 0 done, 1 failed, 2 bad usage.
#pragma once

#include <span>
#include <string_view>

namespace ommica {

enum ExitStatus { kDone = 0, kFailed = 1, kUsage = 2 };

struct Command {
  std::string_view name;
  std::string_view arguments;  // shown in the usage text
  std::string_view summary;
  int (*run)(std::span<const std::string_view> args);
};

// Every command, in the order the usage text lists them.
std::span<const Command> commands();

// Writes the usage text to standard output (help) or standard error (a usage fault).
void printUsage(bool toStandardError);

int runMedia(std::span<const std::string_view> args);
int runPaths(std::span<const std::string_view> args);
int runInfo(std::span<const std::string_view> args);
int runVerify(std::span<const std::string_view> args);
int runPasswd(std::span<const std::string_view> args);
int runList(std::span<const std::string_view> args);
int runExport(std::span<const std::string_view> args);
int runSave(std::span<const std::string_view> args);

}  // namespace ommica
