// TCP sockets. A socket is an int descriptor; -1 means none. No call ever raises SIGPIPE, and
// interrupted calls are retried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// connect after getaddrinfo (IPv4 and IPv6, each address in turn). timeoutSeconds > 0 bounds the
// connect and each later receive; 0 or less means no bound. -1 on failure.
int tcpConnect(const std::string &host, uint16_t port, int timeoutSeconds);

// WSAGetLastError for the calls above, in the kinds a user can act on: why this thread's last
// tcpConnect, socketSend or socketRecv failed. kNone after one that succeeded.
enum class SocketFailure {
  kNone,
  kNoSuchHost,   // the name does not resolve
  kRefused,      // nothing listens at the address
  kTimedOut,     // no answer within the bound
  kUnreachable,  // no route to the host or its network
  kReset,        // the peer dropped the connection
  kOther,
};
SocketFailure lastSocketFailure();

// send: the count sent (possibly fewer than n), -1 on error (peer gone included), -2 when a
// non-blocking socket would block.
int socketSend(int s, const uint8_t *p, size_t n);

// recv: the count received, 0 when the peer closed, -1 on error, -2 on time-out or would-block.
int socketRecv(int s, uint8_t *p, size_t n);

// closesocket; -1 is accepted.
void socketClose(int s);

// ioctlsocket(FIONBIO).
bool socketSetNonBlocking(int s, bool on);

// bind + listen on host ("127.0.0.1", "::1", ...) and port (0 picks a free port); boundPort, when
// given, receives the port in use. -1 on failure.
int tcpListen(const std::string &host, uint16_t port, uint16_t *boundPort);

// accept, waiting at most timeoutSeconds (0 or less: no bound). -1 on failure or time-out.
int tcpAccept(int listener, int timeoutSeconds);

}  // namespace platform
