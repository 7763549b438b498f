/*
 * Gives tracked connections a deadline each and lets a watchdog thread shut down those that
 * overrun it. A connection goes through opened, headArrived, answering and requestEnded, repeating
 * the last three for further requests, and ends in closed; these steps move or clear the deadline.
 * admit only reads the count per address, which opened raises and closed lowers. One mutex covers
 * the list, the counts and the tally of refusals.
 */
#include "ConnectionGuard.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>

#include "RequestLog.h"

namespace omk::relay {

// The thread starts here, and m_watchdog is declared last in the class, so the mutex, list and
// counters it uses already exist.
ConnectionGuard::ConnectionGuard(const RelayConfig &config) : m_config(config), m_watchdog([this] { watch(); }) {}

ConnectionGuard::~ConnectionGuard() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_watchdog.join();
}

int64_t ConnectionGuard::steadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ConnectionGuard::trustedProxy(const ClientAddress &address) const {
  for (const AddressRange &range : m_config.trustedProxies)
    if (range.contains(address)) return true;
  return false;
}

bool ConnectionGuard::admit(const sockaddr *peer) {
  const auto address = clientAddressOf(peer);
  if (!address) return false;
  if (trustedProxy(*address)) return true;
  const std::string key = address->limitKey();
  std::lock_guard lock(m_mutex);
  const auto it = m_perAddress.find(key);
  // With a limit of 8, a count of 7 passes and a count of 8 is refused. The refusal is only
  // tallied here; watch prints the tally at most once a second.
  if (it == m_perAddress.end() || it->second < m_config.connectionsPerAddress) return true;
  ++m_refused;
  m_lastRefused = key;
  return false;
}

ConnectionGuard::Tracked *ConnectionGuard::opened(int fd, const sockaddr *peer) {
  Tracked tracked;
  tracked.fd = fd;
  if (const auto address = clientAddressOf(peer)) tracked.peer = *address;
  // closed tests this same stored key, so a connection that was not counted is not subtracted
  // either.
  if (!trustedProxy(tracked.peer)) tracked.limitKey = tracked.peer.limitKey();
  tracked.opened = tracked.phaseStart = steadyMilliseconds();
  tracked.deadline = tracked.opened + int64_t{m_config.headSeconds} * 1000;
  std::lock_guard lock(m_mutex);
  if (!tracked.limitKey.empty()) ++m_perAddress[tracked.limitKey];
  m_connections.push_back(std::move(tracked));
  // A std::list does not move its elements, so the pointer stays valid while other connections
  // come and go.
  return &m_connections.back();
}

void ConnectionGuard::headArrived(Tracked *tracked) {
  const int64_t now = steadyMilliseconds();
  std::lock_guard lock(m_mutex);
  tracked->headSeen = tracked->everHead = true;
  tracked->phaseStart = now;
  tracked->deadline = now + int64_t{m_config.requestSeconds} * 1000;
}

void ConnectionGuard::answering(Tracked *tracked) {
  std::lock_guard lock(m_mutex);
  // watch skips a deadline of 0, so the time spent on the answer is not limited here.
  tracked->deadline = 0;
}

void ConnectionGuard::requestEnded(Tracked *tracked) {
  const int64_t now = steadyMilliseconds();
  std::lock_guard lock(m_mutex);
  // everHead stays set, so a kept-open connection that later closes while idle is not logged as
  // one without a head.
  tracked->headSeen = false;
  tracked->phaseStart = now;
  tracked->deadline = now + int64_t{m_config.headSeconds} * 1000;
}

bool ConnectionGuard::wasCut(Tracked *tracked) {
  std::lock_guard lock(m_mutex);
  return tracked->cut;
}

void ConnectionGuard::closed(Tracked *tracked) {
  std::lock_guard lock(m_mutex);
  // A connection that ends without ever bringing a head leaves a trace as well (the library
  // refused it, or the client left): nothing else would.
  if (!tracked->everHead && !tracked->cut)
    logRequest(tracked->peer.text(), "connection", 400, steadyMilliseconds() - tracked->opened);
  if (!tracked->limitKey.empty()) {
    const auto it = m_perAddress.find(tracked->limitKey);
    if (it != m_perAddress.end() && --it->second == 0) m_perAddress.erase(it);
  }
  // The library closes the socket only after this returns, so the watchdog, which shuts sockets
  // down under the same lock, never reaches a descriptor that was reused.
  m_connections.remove_if([tracked](const Tracked &t) { return &t == tracked; });
}

void ConnectionGuard::watch() {
  std::unique_lock lock(m_mutex);
  int64_t lastReport = 0;
  while (!m_stopping) {
    m_wake.wait_for(lock, std::chrono::milliseconds(200));
    const int64_t now = steadyMilliseconds();
    for (Tracked &t : m_connections) {
      if (t.cut || t.deadline == 0 || now < t.deadline) continue;
      // The entry stays listed until closed removes it; the flag keeps later rounds from shutting
      // it down and logging it again.
      t.cut = true;
      ::shutdown(t.fd, SHUT_RDWR);
      logRequest(t.peer.text(), t.headSeen ? "service" : "connection", 408, now - t.phaseStart);
    }
    if (m_refused != 0 && now - lastReport >= 1000) {
      std::fprintf(stderr, "omk-relay: refused %llu connections over the per-address limit (last from %s)\n",
                   static_cast<unsigned long long>(m_refused), m_lastRefused.c_str());
      m_refused = 0;
      lastReport = now;
    }
  }
}

}  // namespace omk::relay
