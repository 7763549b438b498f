// The relay's HTTP(S) face over libmicrohttpd: a pool of threads, bounded bodies, headers,
// connections and time, every answer with a Content-Length, one log line per request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "RelayConfig.h"
#include "RelayService.h"

struct MHD_Daemon;

namespace omk::relay {
class ConnectionGuard;
}

namespace omk::relay {

class HttpServer {
 public:
  // Listens on the configuration's address (port 0: a free one) and serves until destroyed.
  static std::unique_ptr<HttpServer> start(const RelayConfig &config, RelayService &service, std::string &error);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  uint16_t port() const { return m_port; }
  bool https() const { return !m_tlsCertificate.empty(); }

  // Called by the library's threads.
  struct Connection;
  const RelayConfig &config() const { return m_config; }
  RelayService &service() { return m_service; }
  ConnectionGuard &guard() { return *m_guard; }

 private:
  HttpServer(const RelayConfig &config, RelayService &service);

  RelayConfig m_config;
  RelayService &m_service;
  std::unique_ptr<ConnectionGuard> m_guard;
  MHD_Daemon *m_daemon = nullptr;
  uint16_t m_port = 0;
  std::string m_tlsCertificate;
  std::string m_tlsKey;
};

}  // namespace omk::relay
