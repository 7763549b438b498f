/*
 * Starts redis-server as a child process in a fresh temporary folder and stops it on request. The
 * constructor makes the folder and calls start; stop and start can then alternate on the same
 * folder and socket path, and log joins the output of all the starts.
 */
#include "redis_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace relaytest {

RedisServer::RedisServer(std::vector<std::string> extraArgs) : extraArgs_(std::move(extraArgs)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "omk-redis-XXXXXX").string();
  // mkdtemp replaces the X characters in place. On failure folder_ stays empty, which tells the
  // destructor that there is nothing to remove.
  if (::mkdtemp(pattern.data()) == nullptr) return;
  folder_ = pattern;
  socket_ = folder_ + "/redis.sock";
  start();
}

RedisServer::~RedisServer() {
  process_.reset();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool RedisServer::start() {
  process_ = std::make_unique<omk::test::ChildProcess>();
  // Numbered from 1, as log() reads them, so a restart keeps the earlier output.
  const std::string logFile = folder_ + "/redis-" + std::to_string(++starts_) + ".log";
  std::vector<std::string> args = {"redis-server", "--port", "0", "--unixsocket", socket_, "--unixsocketperm", "700",
                                   "--save", "", "--appendonly", "no", "--dir", folder_};
  args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
  // The missing first letter lets the text match "Ready" and "ready" alike.
  running_ = process_->start(args, logFile) &&
             process_->waitForOutput("eady to accept connections", 30);
  return running_;
}

void RedisServer::stop() {
  // kill with pid 0 or -1 would signal a whole group of processes instead of one.
  if (!process_ || process_->pid() <= 0) return;
  ::kill(process_->pid(), SIGTERM);
  int status = 0;
  process_->wait(30, status);
  running_ = false;
}

std::string RedisServer::log() const {
  std::string all;
  for (int i = 1; i <= starts_; ++i) {
    std::ifstream in(folder_ + "/redis-" + std::to_string(i) + ".log");
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

TestStore::TestStore(bool useRedis) {
  if (!useRedis) return;
  redis = std::make_unique<RedisServer>();
  relayArgs = {"--store", redis->url()};
}

}  // namespace relaytest
