// A scripted HTTP peer on a loopback port: it accepts connections one after another, reads each
// request whole (head and Content-Length body), and answers with the pieces its handler returns,
// each sent on its own, then closes the connection. The destructor stops it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace omk::test {

struct PeerRequest {
  std::string head;  // request line and headers
  std::string body;
  std::string line() const { return head.substr(0, head.find("\r\n")); }
};

class LoopbackPeer {
 public:
  using Handler = std::function<std::vector<std::string>(const PeerRequest &)>;
  explicit LoopbackPeer(Handler handler);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer &) = delete;
  LoopbackPeer &operator=(const LoopbackPeer &) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Every request so far.
  std::vector<PeerRequest> requests() const;

 private:
  void serve();

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<PeerRequest> requests_;
  std::thread thread_;
};

// "HTTP/1.1 200 OK" with Content-Length and the body.
std::string httpAnswer(const std::string &body);

}  // namespace omk::test
