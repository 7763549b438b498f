// Loopback peers on Linux: the other end of a connection is found in the kernel's socket tables,
// through socket diagnostics (NETLINK_SOCK_DIAG, one exact lookup), or by reading /proc/net/tcp
// where netlink is not open to the process.
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/loopback.h"

namespace platform {
namespace {

// Both ends of a TCP connection as the kernel's tables name them.
struct Endpoints {
  int family = AF_UNSPEC;
  std::array<uint32_t, 4> localAddress{};  // network order, as in the tables
  std::array<uint32_t, 4> peerAddress{};
  uint16_t localPort = 0;  // host order
  uint16_t peerPort = 0;
};

// Reduces a socket address to the form used in Endpoints. An IPv4 address fills the first word and
// leaves the other three zero, so one 16-byte array serves both families. Another family returns
// false and leaves the outputs untouched.
bool addressOf(const sockaddr_storage &a, int &family, std::array<uint32_t, 4> &address, uint16_t &port) {
  if (a.ss_family == AF_INET) {
    const auto &in = reinterpret_cast<const sockaddr_in &>(a);
    family = AF_INET;
    address = {in.sin_addr.s_addr, 0, 0, 0};
    port = ntohs(in.sin_port);
    return true;
  }
  if (a.ss_family == AF_INET6) {
    const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(a);
    family = AF_INET6;
    std::memcpy(address.data(), &in6.sin6_addr, sizeof address);
    port = ntohs(in6.sin6_port);
    return true;
  }
  return false;
}

bool isLoopback(int family, const std::array<uint32_t, 4> &address) {
  if (family == AF_INET) return (ntohl(address[0]) >> 24) == 127;
  static const in6_addr kLoopback6 = IN6ADDR_LOOPBACK_INIT;
  return std::memcmp(address.data(), &kLoopback6, sizeof kLoopback6) == 0;
}

// Yields both ends only for a connected socket whose peer has a loopback address; an unconnected
// one fails at getpeername. The loopback test matters because the tables searched later list this
// host's sockets, where a peer on another machine has no row.
std::optional<Endpoints> endpointsOf(int s) {
  sockaddr_storage local{}, peer{};
  socklen_t localSize = sizeof local, peerSize = sizeof peer;
  if (::getsockname(s, reinterpret_cast<sockaddr *>(&local), &localSize) != 0) return std::nullopt;
  if (::getpeername(s, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0) return std::nullopt;
  Endpoints e;
  int peerFamily = AF_UNSPEC;
  if (!addressOf(local, e.family, e.localAddress, e.localPort)) return std::nullopt;
  if (!addressOf(peer, peerFamily, e.peerAddress, e.peerPort) || peerFamily != e.family) return std::nullopt;
  if (!isLoopback(e.family, e.peerAddress)) return std::nullopt;
  return e;
}

// Owns a descriptor for the length of one question.
struct Descriptor {
  int fd;
  // Runs on each return path of the caller. A copy of this struct would close the same descriptor
  // twice, so it is initialised in place.
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// One exact lookup of the peer's socket (its local end is our peer, its remote end is us).
std::optional<uint32_t> askSocketDiagnostics(const Endpoints &e) {
  // A fresh socket for each question means that a late answer to an earlier one cannot be read
  // here.
  Descriptor nl{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (nl.fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } question{};
  question.header.nlmsg_len = sizeof question;
  question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  question.header.nlmsg_flags = NLM_F_REQUEST;
  question.header.nlmsg_seq = 1;
  question.request.sdiag_family = static_cast<uint8_t>(e.family);
  question.request.sdiag_protocol = IPPROTO_TCP;
  question.request.idiag_states = ~0u;
  // The question is put from the peer's side: its source is the peer's port and its destination is
  // ours. In the opposite order it would describe this process's own socket and report its owner.
  question.request.id.idiag_sport = htons(e.peerPort);
  question.request.id.idiag_dport = htons(e.localPort);
  std::memcpy(question.request.id.idiag_src, e.peerAddress.data(), sizeof question.request.id.idiag_src);
  std::memcpy(question.request.id.idiag_dst, e.localAddress.data(), sizeof question.request.id.idiag_dst);
  question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(nl.fd, &question, sizeof question, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof question)) return std::nullopt;

  pollfd p{nl.fd, POLLIN, 0};
  int ready;
  do {
    // Each wait lasts two seconds at most, and a signal starts it afresh. Running out of time
    // counts as no answer, and loopbackPeerUser goes on to /proc.
    ready = ::poll(&p, 1, 2000);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return std::nullopt;
  alignas(nlmsghdr) unsigned char answer[8192];
  ssize_t n;
  do {
    n = ::recv(nl.fd, answer, sizeof answer, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  size_t left = static_cast<size_t>(n);
  for (auto *h = reinterpret_cast<nlmsghdr *>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR: no such socket
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto *message = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
    if (message->id.idiag_sport != htons(e.peerPort) || message->id.idiag_dport != htons(e.localPort)) {
      return std::nullopt;
    }
    return message->idiag_uid;
  }
  return std::nullopt;
}

// /proc/net/tcp and tcp6 print each address as the hexadecimal of its 32-bit words in memory order.
std::string tableAddress(int family, const std::array<uint32_t, 4> &address, uint16_t port) {
  std::ostringstream out;
  out << std::uppercase << std::hex;
  out.fill('0');
  const int words = family == AF_INET ? 1 : 4;
  for (int i = 0; i < words; ++i) {
    out.width(8);
    out << address[static_cast<size_t>(i)];
  }
  out << ':';
  out.width(4);
  out << port;
  return out.str();
}

// Each line: "sl local remote state queues timer retransmits uid ...".
template <typename Match>
std::optional<uint32_t> scanTable(const char *path, Match match) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned long uid = 0;
    // The fields before uid are read to step over them or to match on; a line that does not parse
    // is skipped.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (match(local, remote, state)) return static_cast<uint32_t>(uid);
  }
  return std::nullopt;
}

std::optional<uint32_t> readProcTable(const Endpoints &e) {
  const std::string peer = tableAddress(e.family, e.peerAddress, e.peerPort);
  const std::string us = tableAddress(e.family, e.localAddress, e.localPort);
  return scanTable(e.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6",
                   [&](const std::string &local, const std::string &remote, const std::string &) {
                     // The row wanted is the peer's own, where the peer's address is the local
                     // one. Our row holds the same pair reversed and carries our uid.
                     return local == peer && remote == us;
                   });
}

}  // namespace

// Returns a close-on-exec descriptor that the caller must close, or -1 on timeout, error or a
// negative listener. A signal during the wait starts the full timeout again.
int tcpAcceptFrom(int listener, int timeoutMilliseconds, SocketAddress &peer) {
  if (listener < 0) return -1;
  pollfd p{listener, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeoutMilliseconds);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return -1;
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  int s;
  do {
    s = ::accept4(listener, reinterpret_cast<sockaddr *>(&address), &size, SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) {
    // Out of descriptors the listener stays ready: wait out the time so the caller does not spin.
    if (errno == EMFILE || errno == ENFILE) ::poll(nullptr, 0, timeoutMilliseconds);
    return -1;
  }
  static_assert(sizeof address <= sizeof peer.bytes);
  std::memcpy(peer.bytes.data(), &address, size);
  peer.size = size;
  return s;
}

std::string socketAddressText(const SocketAddress &address) {
  sockaddr_storage a{};
  std::memcpy(&a, address.bytes.data(), std::min<size_t>(address.size, sizeof a));
  int family = AF_UNSPEC;
  std::array<uint32_t, 4> bytes{};
  uint16_t port = 0;
  if (address.size == 0 || !addressOf(a, family, bytes, port)) return "unknown";
  char text[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(family, bytes.data(), text, sizeof text)) return "unknown";
  std::string host = family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
  return host + ":" + std::to_string(port);
}

// Ends both directions but leaves the descriptor open, so it still has to be closed.
void socketShutdown(int s) {
  if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

// Diagnostics come first, since one lookup costs less than reading a whole table. A failure there,
// including the answer that no such socket exists, leads to the /proc scan. An empty result means
// that the owner is unknown, which is not the same as uid 0.
std::optional<uint32_t> loopbackPeerUser(int s) {
  if (s < 0) return std::nullopt;
  auto endpoints = endpointsOf(s);
  if (!endpoints) return std::nullopt;
  if (auto uid = askSocketDiagnostics(*endpoints)) return uid;
  return readProcTable(*endpoints);
}

std::optional<uint32_t> loopbackListenerUser(uint16_t port) {
  char suffix[8];
  // Port 8080 gives ":1F90", five characters that are compared with the end of a local address
  // such as "0100007F:1F90", whatever the address part is. State 0A marks a listening socket. The
  // IPv4 table is searched first, and the first match decides.
  std::snprintf(suffix, sizeof suffix, ":%04X", port);
  auto listening = [&](const std::string &local, const std::string &, const std::string &state) {
    return state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, suffix) == 0;
  };
  if (auto uid = scanTable("/proc/net/tcp", listening)) return uid;
  return scanTable("/proc/net/tcp6", listening);
}

uint32_t processUser() { return static_cast<uint32_t>(::getuid()); }

}  // namespace platform
