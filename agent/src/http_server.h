// The agent's HTTP/1.1 server over libmicrohttpd: one polling thread, so method calls run one at a
// time as they did on a browser's plug-in thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "http_types.h"

struct MHD_Daemon;

namespace agent {

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(HttpRequest &)>;

  // Bodies over bodyLimit bytes are not kept: the handler sees bodyTooLarge.
  HttpServer(Handler handler, size_t bodyLimit);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // Binds the IPv4 address host and port (0 picks a free one); false when it cannot be bound.
  bool listen(const std::string &host, uint16_t port);
  // The bound port.
  uint16_t port() const { return port_; }
  // Starts answering on the bound address; false when the server cannot start.
  bool start();
  void stop();

  // Set before start.
  void setHandler(Handler handler) { handler_ = std::move(handler); }

  // For libmicrohttpd's callbacks.
  HttpResponse handle(HttpRequest &request) { return handler_(request); }
  size_t bodyLimit() const { return bodyLimit_; }

 private:
  Handler handler_;
  size_t bodyLimit_;
  uint16_t port_ = 0;
  int listener_ = -1;
  MHD_Daemon *daemon_ = nullptr;
};

}  // namespace agent
