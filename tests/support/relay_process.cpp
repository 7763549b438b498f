/*
 * Runs the relay as a child process on a loopback port, with its configuration, data and logs in
 * one temporary folder. start passes the options, then reads the port from the line the relay
 * logs. restart stops the child and starts another with the same port, data folder and arguments.
 * Each start has its own numbered log file, and log joins them in order.
 */
#include "relay_process.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace omk::test {

std::string RelayProcess::program() {
  const char *build = std::getenv("OMK_BINARY_DIR");
  return std::string(build != nullptr ? build : ".") + "/relay/omk-relay";
}

RelayProcess::RelayProcess(std::vector<std::string> args, const std::string &configText) : args_(std::move(args)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "omk-relay-XXXXXX").string();
  // Without a folder no relay is started, and the destructor has nothing to remove.
  if (::mkdtemp(pattern.data()) == nullptr) return;
  folder_ = pattern;
  dataDir_ = folder_ + "/data";
  // Tests upload far more from one address than a person would; a test's own settings come after
  // this line and may set the quota again.
  std::ofstream(folder_ + "/relay.conf") << "uploads-per-minute = 1000000\nupload-burst = 1000000\n" << configText;
  args_.insert(args_.begin(), {"--config", folder_ + "/relay.conf"});
  start(0);
}

RelayProcess::~RelayProcess() {
  // The relay must be gone before its folder is removed, or it could still write there.
  process_.reset();  // kills and reaps it
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string RelayProcess::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Port 0 lets the system choose. The result is false when the program cannot be started, or when
// no listening line has come by its end or within 30 seconds; port_ is then 0.
bool RelayProcess::start(uint16_t port) {
  port_ = 0;
  process_ = std::make_unique<ChildProcess>();
  std::vector<std::string> argv = {program(), "--listen", "127.0.0.1:" + std::to_string(port), "--data", dataDir_};
  argv.insert(argv.end(), args_.begin(), args_.end());
  const std::string logFile = folder_ + "/relay-" + std::to_string(++starts_) + ".log";
  if (!process_->start(argv, logFile)) return false;
  const std::regex listening("listening on https?://[^ ]*:([0-9]+)");
  std::smatch match;
  std::string output;
  int status = 0;
  bool ended = false;
  process_->waitFor(
      [&](const std::string &text) {
        output = text;
        // A wait of 0 seconds only asks whether the relay has ended, which cuts the waiting short.
        // Once true, `ended` keeps the child from being waited for again.
        ended = ended || process_->wait(0, status);
        return ended || std::regex_search(output, match, listening);
      },
      30);
  // The last read also catches lines written just before the relay ended. match points into
  // output, so the search is repeated on the final text, which then stays unchanged until the port
  // is read.
  output = process_->output();
  if (!std::regex_search(output, match, listening)) return false;
  port_ = static_cast<uint16_t>(std::stoi(match[1].str()));
  return true;
}

std::string RelayProcess::log() const {
  std::string all;
  for (int i = 1; i <= starts_; ++i) {
    std::ifstream in(folder_ + "/relay-" + std::to_string(i) + ".log");
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

void RelayProcess::stop(int signal) {
  // The test matters because kill with 0 or a negative number would signal a whole process group.
  if (!process_ || process_->pid() <= 0) return;
  ::kill(process_->pid(), signal);
  int status = 0;
  process_->wait(30, status);
}

bool RelayProcess::restart() {
  // Saved first, because start sets port_ to 0.
  const uint16_t port = port_;
  stop(SIGTERM);
  return start(port);
}

}  // namespace omk::test
