// Keeps slow and crowding clients from holding the relay's connections: every request head must
// be complete within a deadline from the connection's accept (or from the end of the request
// before it on the same connection), every body within the request time from its head, whatever
// trickles in meanwhile; and an address (an IPv6 client by its /64) holds at most its share of
// the connections. A watchdog thread cuts what runs late; the HTTP library then closes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ClientAddress.h"
#include "RelayConfig.h"

struct sockaddr;

namespace omk::relay {

class ConnectionGuard {
 public:
  struct Tracked {
    int fd = -1;
    ClientAddress peer;
    std::string limitKey;  // empty: not counted (a trusted proxy)
    int64_t opened = 0;    // steady milliseconds
    int64_t phaseStart = 0;
    int64_t deadline = 0;  // 0: none (an answer is on its way)
    bool headSeen = false;
    bool everHead = false;
    bool cut = false;
  };

  explicit ConnectionGuard(const RelayConfig &config);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard &) = delete;
  ConnectionGuard &operator=(const ConnectionGuard &) = delete;

  // Whether a new connection from this peer may be taken.
  bool admit(const sockaddr *peer);
  // A taken connection; the handle lives until closed().
  Tracked *opened(int fd, const sockaddr *peer);
  void headArrived(Tracked *tracked);
  void answering(Tracked *tracked);
  void requestEnded(Tracked *tracked);
  void closed(Tracked *tracked);
  // Whether the watchdog cut it (and logged why).
  bool wasCut(Tracked *tracked);

  bool trustedProxy(const ClientAddress &address) const;

  static int64_t steadyMilliseconds();

 private:
  void watch();

  const RelayConfig &m_config;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::list<Tracked> m_connections;
  std::unordered_map<std::string, uint32_t> m_perAddress;
  uint64_t m_refused = 0;
  std::string m_lastRefused;
  std::thread m_watchdog;
};

}  // namespace omk::relay
