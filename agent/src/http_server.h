// The agent's HTTP/1.1 server over libmicrohttpd. Its own thread accepts connections and answers
// only the agent's own user: a connection from any other local user is refused with 403 before a
// byte of it is read. One polling thread reads requests and sends answers; work a handler defers
// (a page's method call) runs elsewhere, so a slow call never holds up other requests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_types.h"

struct MHD_Daemon;

namespace agent {

struct ServerLimits {
  size_t bodyLimit = 64 * 1024;  // bodies over it are not kept: the handler sees bodyTooLarge
  unsigned connections = 64;
  unsigned connectionsPerAddress = 16;
  std::chrono::milliseconds requestDeadline{10000};  // from the connection (or the last answer) to a whole request
  unsigned idleSeconds = 30;
};

class HttpServer {
 public:
  using Handler = std::function<HttpOutcome(HttpRequest &)>;
  using Log = std::function<void(const std::string &)>;

  HttpServer(Handler handler, ServerLimits limits, Log log = nullptr);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // Binds the IPv4 address host and port (0 picks a free one); false when it cannot be bound.
  bool listen(const std::string &host, uint16_t port);
  // The bound port.
  uint16_t port() const { return port_; }
  // Starts answering on the bound address; false when the server cannot start.
  bool start();
  // Stops accepting, waits for the deferred answers still owed, and closes every connection.
  void stop();

  // Set before start.
  void setHandler(Handler handler) { handler_ = std::move(handler); }
  // The user whose connections are answered; the process's own unless a test says otherwise.
  void setAllowedUser(uint32_t user) { allowedUser_ = user; }

  // For libmicrohttpd's callbacks.
  HttpOutcome handle(HttpRequest &request) { return handler_(request); }
  size_t bodyLimit() const { return limits_.bodyLimit; }
  void watchRequest(int socket);
  void requestArrived(int socket);
  void deferredBegins();
  void deferredEnds();

 private:
  void acceptLoop();
  void admit(int socket, const std::string &peer, const void *address, uint32_t addressSize);
  void refuse(int socket, const std::string &why);
  void sweep();
  void log(const std::string &line) const {
    if (log_) log_(line);
  }

  using Clock = std::chrono::steady_clock;

  Handler handler_;
  ServerLimits limits_;
  Log log_;
  uint32_t allowedUser_;
  uint16_t port_ = 0;
  int listener_ = -1;
  MHD_Daemon *daemon_ = nullptr;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::map<int, Clock::time_point> unfinished_;        // socket → when its request must be whole
  std::vector<std::pair<int, Clock::time_point>> refused_;  // answered 403, closed a moment later
  std::condition_variable deferredDone_;
  size_t deferred_ = 0;
};

}  // namespace agent
