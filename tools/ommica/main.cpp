// ommica: runs one command of the core from the command line.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "OMKDefaultConfiguration.h"
#include "OMKInstallLayout.h"
#include "commands.h"
#include "omk/arguments.h"
#include "platform/environment.h"
#include "platform/modules.h"
#include "platform/profile.h"

// The version GetVersion answers through `ommica call` and --version prints, the same as the
// browser hosts'.
OMK_MODULE_VERSION(1, 0, 1, 0);

namespace {

int runCommand(std::span<const std::string_view> args) {
  if (args.empty()) {
    ommica::printUsage(true);
    return ommica::kUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    ommica::printUsage(false);
    return ommica::kDone;
  }
  if (args[0] == "--version") {
    const auto &parts = OMKModuleVersion.parts;
    std::printf("ommica %u.%u.%u.%u\n", parts[0], parts[1], parts[2], parts[3]);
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
    // call hands its words to the method exactly as typed: they are a page's arguments.
    if (command.name == "call") return command.run(args.subspan(1));
    // "--name=value" and "--" as in the agent and the relay. Every operand of these commands is a
    // folder or file, so one that looks like an option after "--" is given as "./<name>".
    std::vector<std::string> words;
    bool help = false;
    for (omk::cli::Word &word : omk::cli::readWords(args.subspan(1))) {
      help = help || (!word.operand && word.text == "--help");
      words.push_back(word.operand && word.text.starts_with('-') ? "./" + word.text : std::move(word.text));
    }
    if (help) {
      ommica::printCommandUsage(command);
      return ommica::kDone;
    }
    const std::vector<std::string_view> rest(words.begin(), words.end());
    return command.run(rest);
  }
  std::fprintf(stderr, "ommica: unknown command \"%.*s\"\n\n", static_cast<int>(args[0].size()),
               args[0].data());
  ommica::printUsage(true);
  return ommica::kUsage;
}

}  // namespace

int main(int argc, char **argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const int status = runCommand(args);
  // What a command printed is its answer (a code, a list, hex texts): output that did not reach
  // its file is a failure, whatever the command did.
  const int written = ommica::finishOutput(args.empty() ? "" : std::string(args[0]).c_str());
  return status == ommica::kDone ? written : status;
}
