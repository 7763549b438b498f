// TCP sockets. Every descriptor is opened close-on-exec; sends use MSG_NOSIGNAL (SO_NOSIGPIPE
// where that is the host's way), so a closed peer gives an error instead of killing the process.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/network_deadline.h"
#include "platform/sockets.h"

namespace platform {
namespace {

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

using Clock = std::chrono::steady_clock;

// The failure lives where WSAGetLastError keeps it on Windows: in the thread's last-error slot of
// the operating system (errno), as the callers expect of a socket call; the caller that asks (the
// core) is often not the library that made the call (the toolkit, the SSL library). Only the values
// written here are read back as socket failures.
constexpr int kErrnoNoSuchHost = 0x4F4D0001;  // getaddrinfo has no errno of its own
constexpr int kErrnoOther = 0x4F4D0002;

int errnoOf(SocketFailure failure) {
  switch (failure) {
    case SocketFailure::kNone:
      return 0;
    case SocketFailure::kNoSuchHost:
      return kErrnoNoSuchHost;
    case SocketFailure::kRefused:
      return ECONNREFUSED;
    case SocketFailure::kTimedOut:
      return ETIMEDOUT;
    case SocketFailure::kUnreachable:
      return EHOSTUNREACH;
    case SocketFailure::kReset:
      return ECONNRESET;
    case SocketFailure::kOther:
      break;
  }
  return kErrnoOther;
}

void record(SocketFailure failure) { errno = errnoOf(failure); }

SocketFailure failureOf(int error) {
  switch (error) {
    case 0:
      return SocketFailure::kNone;
    case ECONNREFUSED:
      return SocketFailure::kRefused;
    case ETIMEDOUT:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return SocketFailure::kTimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return SocketFailure::kUnreachable;
    case ECONNRESET:
    case EPIPE:
      return SocketFailure::kReset;
    default:
      return SocketFailure::kOther;
  }
}

void noSigPipe([[maybe_unused]] int s) {
#ifdef SO_NOSIGPIPE
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

int newSocket(int family) {
  int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s >= 0) noSigPipe(s);
  return s;
}

void setTimeouts(int s, int seconds) {
  timeval tv {};
  tv.tv_sec = seconds;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Waits for events on s until the deadline; false on time-out or error.
bool waitFor(int s, short events, Clock::time_point deadline, bool bounded) {
  for (;;) {
    int ms = -1;
    if (bounded) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      ms = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    pollfd p{s, events, 0};
    int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// False when the thread's network deadline passes before s is ready for events; true at once when
// the thread has none.
bool readyWithinDeadline(int s, short events) {
  const auto deadline = networkDeadline();
  return !deadline || waitFor(s, events, *deadline, true);
}

bool connectOne(int s, const addrinfo *ai, Clock::time_point deadline, bool bounded) {
  if (!socketSetNonBlocking(s, true)) return false;
  int r;
  do {
    r = ::connect(s, ai->ai_addr, ai->ai_addrlen);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // An interrupted connect goes on in the background and reports EALREADY; wait for it either way.
    if (errno != EINPROGRESS && errno != EALREADY) {
      record(failureOf(errno));
      return false;
    }
    if (!waitFor(s, POLLOUT, deadline, bounded)) {
      record(SocketFailure::kTimedOut);
      return false;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      record(error != 0 ? failureOf(error) : SocketFailure::kOther);
      return false;
    }
  }
  return socketSetNonBlocking(s, false);
}

}  // namespace

SocketFailure lastSocketFailure() {
  for (SocketFailure failure : {SocketFailure::kNoSuchHost, SocketFailure::kRefused, SocketFailure::kTimedOut,
                                SocketFailure::kUnreachable, SocketFailure::kReset, SocketFailure::kOther}) {
    if (errno == errnoOf(failure)) return failure;
  }
  return SocketFailure::kNone;
}

int tcpConnect(const std::string &host, uint16_t port, int timeoutSeconds) {
  if (host.empty() || port == 0) {
    record(SocketFailure::kOther);
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *list = nullptr;
  const std::string service = std::to_string(port);
  if (const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); resolved != 0 || list == nullptr) {
    record(resolved == EAI_NONAME || resolved == EAI_NODATA || resolved == EAI_FAIL || resolved == EAI_AGAIN
               ? SocketFailure::kNoSuchHost
               : SocketFailure::kOther);
    return -1;
  }

  bool bounded = timeoutSeconds > 0;
  auto deadline = Clock::now() + std::chrono::seconds(bounded ? timeoutSeconds : 0);
  if (const auto overall = networkDeadline(); overall && (!bounded || *overall < deadline)) {
    deadline = *overall;
    bounded = true;
  }
  int connected = -1;
  SocketFailure failure = SocketFailure::kOther;
  for (const addrinfo *ai = list; ai != nullptr && connected < 0; ai = ai->ai_next) {
    int s = newSocket(ai->ai_family);
    if (s < 0) continue;
    if (connectOne(s, ai, deadline, bounded)) {
      connected = s;
    } else {
      failure = lastSocketFailure();
      if (failure == SocketFailure::kNone) failure = SocketFailure::kOther;
      ::close(s);
    }
  }
  ::freeaddrinfo(list);
  if (connected < 0) {
    // Set last, after the calls that clean up.
    record(failure);
    return -1;
  }
  int one = 1;
  ::setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (bounded) setTimeouts(connected, timeoutSeconds);
  record(SocketFailure::kNone);
  return connected;
}

namespace {

// One send or receive (io gives its ssize_t result), retried when interrupted: the count, -2 on
// time-out or would-block, -1 on error; the failure is recorded either way.
template <typename Io>
int transfer(int s, short events, Io io) {
  if (!readyWithinDeadline(s, events)) return -2;
  for (;;) {
    const ssize_t r = io();
    if (r >= 0) {
      record(SocketFailure::kNone);
      return static_cast<int>(r);
    }
    const int error = errno;
    if (error == EINTR) continue;
    record(failureOf(error));
    return (error == EAGAIN || error == EWOULDBLOCK) ? -2 : -1;
  }
}

}  // namespace

int socketSend(int s, const uint8_t *p, size_t n) {
  if (s < 0 || (p == nullptr && n != 0)) return -1;
  if (n > INT_MAX) n = INT_MAX;
  return transfer(s, POLLOUT, [&] { return ::send(s, p, n, MSG_NOSIGNAL); });
}

int socketRecv(int s, uint8_t *p, size_t n) {
  if (s < 0 || (p == nullptr && n != 0)) return -1;
  if (n > INT_MAX) n = INT_MAX;
  return transfer(s, POLLIN, [&] { return ::recv(s, p, n, 0); });
}

void socketClose(int s) {
  if (s >= 0) ::close(s);
}

bool socketSetNonBlocking(int s, bool on) {
  int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(s, F_SETFL, flags) == 0;
}

int tcpListen(const std::string &host, uint16_t port, uint16_t *boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list) != 0) return -1;
  int listener = -1;
  for (const addrinfo *ai = list; ai != nullptr && listener < 0; ai = ai->ai_next) {
    int s = newSocket(ai->ai_family);
    if (s < 0) continue;
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(s, SOMAXCONN) == 0) {
      listener = s;
    } else {
      ::close(s);
    }
  }
  ::freeaddrinfo(list);
  if (listener >= 0 && boundPort != nullptr) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
      ::close(listener);
      return -1;
    }
    *boundPort = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port
                                                  : reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
  }
  return listener;
}

int tcpAccept(int listener, int timeoutSeconds) {
  if (listener < 0) return -1;
  const bool bounded = timeoutSeconds > 0;
  const auto deadline = Clock::now() + std::chrono::seconds(bounded ? timeoutSeconds : 0);
  for (;;) {
    if (!waitFor(listener, POLLIN, deadline, bounded)) return -1;
    int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0) {
      noSigPipe(s);
      return s;
    }
    if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) return -1;
  }
}

}  // namespace platform
