/*
 * Serves scripted HTTP answers from one background thread. The constructor opens the listener and
 * starts the thread; for each connection the loop reads a whole request, records it under the
 * mutex, then sends the handler's pieces and closes. Handlers run on that thread, so what they
 * capture must outlive the peer.
 */
#include "loopback_peer.h"

#include <chrono>
#include <cstdlib>

#include "platform/sockets.h"

namespace omk::test {
namespace {

bool readRequest(int s, PeerRequest &request) {
  std::string data;
  char buffer[4096];
  size_t headEnd = std::string::npos;
  size_t need = 0;
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        request.head = data.substr(0, headEnd);
        const size_t at = request.head.find("Content-Length: ");
        // 16 is the length of "Content-Length: "; the name is matched in exactly this case, and
        // without it the body counts as empty.
        need = at == std::string::npos ? 0 : std::strtoul(request.head.c_str() + at + 16, nullptr, 10);
      }
    }
    if (headEnd != std::string::npos && data.size() >= headEnd + 4 + need) {
      request.body = data.substr(headEnd + 4, need);
      return true;
    }
    const int n = platform::socketRecv(s, reinterpret_cast<uint8_t *>(buffer), sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

LoopbackPeer::LoopbackPeer(Handler handler) : handler_(std::move(handler)) {
  uint16_t port = 0;
  listener_ = platform::tcpListen("127.0.0.1", 0, &port);
  port_ = port;
  thread_ = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
  // The thread still uses the listener until it has seen the flag, so it is joined before the
  // socket is closed.
  stop_ = true;
  thread_.join();
  platform::socketClose(listener_);
}

std::vector<PeerRequest> LoopbackPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackPeer::serve() {
  while (!stop_) {
    const int s = platform::tcpAccept(listener_, 1);
    if (s < 0) continue;
    PeerRequest request;
    if (readRequest(s, request)) {
      {
        // Recorded before answering, so a client holding its answer finds its request listed.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      for (const std::string &piece : handler_(request)) {
        for (size_t sent = 0; sent < piece.size();) {
          const int n = platform::socketSend(s, reinterpret_cast<const uint8_t *>(piece.data()) + sent, piece.size() - sent);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        // The pause helps pieces arrive as separate receives.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    platform::socketClose(s);
  }
}

std::string httpAnswer(const std::string &body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace omk::test
