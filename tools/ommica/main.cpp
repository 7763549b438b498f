// ommica: runs one command of the core from the command line.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "OMKDefaultConfiguration.h"
#include "OMKInstallLayout.h"
#include "commands.h"
#include "platform/profile.h"

int main(int argc, char **argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    ommica::printUsage(true);
    return ommica::kUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    ommica::printUsage(false);
    return ommica::kDone;
  }
  // Without a machine profile every drive and folder would be missing: stop rather than answer as
  // if the machine were empty (the platform has said why on standard error).
  if (platform::profileFolder().empty()) return ommica::kIoError;
  // Like the browser host, which hands the core its installation folder, a command line run from
  // an installation (the installed layout, or the build's dist folder scripts/run.sh names) first
  // installs the default configuration and tables into the user's private folder when they are missing.
  const std::string installFolder = omk::script::installationFolder();
  if (!installFolder.empty()) installDefaultConfiguration(installFolder.c_str());
  for (const ommica::Command &command : ommica::commands()) {
    if (command.name != args[0]) continue;
    const auto rest = std::span(args).subspan(1);
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
      ommica::printCommandUsage(command);
      return ommica::kDone;
    }
    return command.run(rest);
  }
  std::fprintf(stderr, "ommica: unknown command \"%.*s\"\n\n", static_cast<int>(args[0].size()),
               args[0].data());
  ommica::printUsage(true);
  return ommica::kUsage;
}
