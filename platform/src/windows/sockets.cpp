// TCP sockets over Winsock. A SOCKET travels as an int: Windows hands out small handle values, and
// the interface keeps one type on both editions.
#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <climits>
#include <mutex>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Why this thread's last connect, send or receive failed is kept in Winsock's own per-thread error
// (WSASetLastError), which every DLL of the process shares: each DLL carries its own copy of this
// layer, and the one that asks (the core) is often not the one that made the call (the toolkit, the
// SSL library). Only the values written here are read back as socket failures.
constexpr int kErrorOther = 0x4F4D0002;

// Gives one code per failure, while failureOf folds several codes into one. lastSocketFailure
// compares with exactly these codes, so a new failure needs its own distinct value here and an
// entry in that list.
int errorOf(SocketFailure failure) {
  switch (failure) {
    case SocketFailure::kNone: return 0;
    case SocketFailure::kNoSuchHost: return WSAHOST_NOT_FOUND;
    case SocketFailure::kRefused: return WSAECONNREFUSED;
    case SocketFailure::kTimedOut: return WSAETIMEDOUT;
    case SocketFailure::kUnreachable: return WSAEHOSTUNREACH;
    case SocketFailure::kReset: return WSAECONNRESET;
    case SocketFailure::kOther: break;
  }
  return kErrorOther;
}

void record(SocketFailure failure) { ::WSASetLastError(errorOf(failure)); }

SocketFailure failureOf(int error) {
  switch (error) {
    case 0: return SocketFailure::kNone;
    case WSAECONNREFUSED: return SocketFailure::kRefused;
    // A socket with a receive or send timeout reports WSAETIMEDOUT, a non-blocking one with
    // nothing to do WSAEWOULDBLOCK; both count as timed out.
    case WSAETIMEDOUT:
    case WSAEWOULDBLOCK: return SocketFailure::kTimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN: return SocketFailure::kUnreachable;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET: return SocketFailure::kReset;
    // getaddrinfo returns its errors as Winsock codes, so tcpConnect can pass its result through
    // here too.
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
    case WSATRY_AGAIN: return SocketFailure::kNoSuchHost;
    default: return SocketFailure::kOther;
  }
}

// Winsock is started once per process, on first use, and left running until the process ends.
bool winsockReady() {
  static std::once_flag once;
  static bool ready = false;
  // Concurrent first callers wait for the one start. A failed start is remembered and not tried
  // again.
  std::call_once(once, [] {
    WSADATA data{};
    ready = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ready;
}

// Goes through unsigned int so that widening to the 64-bit SOCKET does not extend a sign; callers
// turn negative values away first.
SOCKET handle(int s) { return static_cast<SOCKET>(static_cast<unsigned int>(s)); }

// Takes over the socket: a value that does not fit an int is closed here, because the caller gets
// -1 and could not close it. INVALID_SOCKET simply becomes -1.
int descriptor(SOCKET s) {
  if (s == INVALID_SOCKET || s > static_cast<SOCKET>(INT_MAX)) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    return -1;
  }
  return static_cast<int>(s);
}

SOCKET newSocket(int family) {
  // Not inherited by child processes.
  return ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

void setTimeouts(SOCKET s, int seconds) {
  const DWORD ms = static_cast<DWORD>(seconds) * 1000u;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms);
}

// Waits until s is writable (connect) or readable (accept) before the deadline.
bool waitFor(SOCKET s, bool write, Clock::time_point deadline, bool bounded) {
  fd_set set, failed;
  FD_ZERO(&set);
  FD_ZERO(&failed);
  FD_SET(s, &set);
  // Winsock reports a failed connect in the exception set, not in the write set. Without it a
  // refused connect would wait out the deadline, or for ever when there is none.
  FD_SET(s, &failed);
  timeval tv{};
  // A null limit makes select wait without end.
  timeval *limit = nullptr;
  if (bounded) {
    // The time left is worked out anew at each wait, so repeated waits share one deadline. 2500000
    // microseconds become 2 seconds and 500000 microseconds.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    tv.tv_sec = static_cast<long>(left / 1000000);
    tv.tv_usec = static_cast<long>(left % 1000000);
    limit = &tv;
  }
  const int r = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, limit);
  // If only the exception set fired, r is positive but s is not in set, and the answer is false.
  return r > 0 && FD_ISSET(s, &set);
}

bool setNonBlocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

// Connects in non-blocking mode so that waitFor, not the system's own connect timeout, sets the
// limit. On false the socket stays open for the caller to close, and the reason is left in the
// thread's error.
bool connectOne(SOCKET s, const addrinfo *ai, Clock::time_point deadline, bool bounded) {
  if (!setNonBlocking(s, true)) return false;
  if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
    if (const int error = ::WSAGetLastError(); error != WSAEWOULDBLOCK) {
      record(failureOf(error));
      return false;
    }
    if (!waitFor(s, true, deadline, bounded)) {
      // Nothing answered in time, or select saw the connection fail: SO_ERROR tells which.
      int error = 0;
      int len = sizeof error;
      const bool known = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &len) == 0;
      // No pending error means the attempt was still under way when the time ran out.
      record(known && error != 0 ? failureOf(error) : SocketFailure::kTimedOut);
      return false;
    }
    int error = 0;
    int len = sizeof error;
    // Being writable is not taken as proof of a connection; SO_ERROR must be zero as well.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &len) != 0 || error != 0) {
      record(error != 0 ? failureOf(error) : SocketFailure::kOther);
      return false;
    }
  }
  // Back to blocking mode, where the timeouts set by setTimeouts take effect.
  return setNonBlocking(s, false);
}

// send and recv take an int length. A larger buffer is handled in part, and the returned count
// tells the caller how much.
int clampLength(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

}  // namespace

// The error slot belongs to the thread and other calls overwrite it, so ask right after the failed
// call. A code that errorOf does not produce reads as kNone.
SocketFailure lastSocketFailure() {
  const int error = ::WSAGetLastError();
  for (SocketFailure failure : {SocketFailure::kNoSuchHost, SocketFailure::kRefused, SocketFailure::kTimedOut,
                                SocketFailure::kUnreachable, SocketFailure::kReset, SocketFailure::kOther}) {
    if (error == errorOf(failure)) return failure;
  }
  return SocketFailure::kNone;
}

int tcpConnect(const std::string &host, uint16_t port, int timeoutSeconds) {
  if (host.empty() || port == 0 || !winsockReady()) {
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
    record(resolved != 0 ? failureOf(resolved) : SocketFailure::kNoSuchHost);
    return -1;
  }
  const bool bounded = timeoutSeconds > 0;
  // The clock starts after the name is resolved and covers all addresses together: with 10
  // seconds, a first address that takes 8 leaves 2 for the next.
  const auto deadline = Clock::now() + std::chrono::seconds(bounded ? timeoutSeconds : 0);
  SOCKET connected = INVALID_SOCKET;
  SocketFailure failure = SocketFailure::kOther;
  for (const addrinfo *ai = list; ai != nullptr && connected == INVALID_SOCKET; ai = ai->ai_next) {
    const SOCKET s = newSocket(ai->ai_family);
    // A family this machine cannot open a socket for is passed over in favour of the next address.
    if (s == INVALID_SOCKET) continue;
    if (connectOne(s, ai, deadline, bounded)) {
      connected = s;
    } else {
      // Must be read before closesocket, which may change the error. When no address connects, the
      // failure of the last one tried is reported.
      failure = lastSocketFailure();
      if (failure == SocketFailure::kNone) failure = SocketFailure::kOther;
      ::closesocket(s);
    }
  }
  ::freeaddrinfo(list);
  if (connected == INVALID_SOCKET) {
    // Set last, after the calls that clean up.
    record(failure);
    return -1;
  }
  // Small writes go out at once instead of being held back to be joined with later ones.
  BOOL one = TRUE;
  ::setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
  // From here the timeout applies to each send and receive separately, not to the whole exchange.
  if (bounded) setTimeouts(connected, timeoutSeconds);
  record(SocketFailure::kNone);
  return descriptor(connected);
}

// Returns the number of bytes taken, which may be less than n, -2 when the call timed out or would
// block, and -1 for other failures. Refused arguments give -1 without recording a failure.
int socketSend(int s, const uint8_t *p, size_t n) {
  if (s < 0 || (p == nullptr && n != 0)) return -1;
  const int r = ::send(handle(s), reinterpret_cast<const char *>(p), clampLength(n), 0);
  // The raw code is saved first because record overwrites it, and the choice between -2 and -1
  // still needs it.
  const int error = r >= 0 ? 0 : ::WSAGetLastError();
  record(failureOf(error));
  if (r >= 0) return r;
  return error == WSAEWOULDBLOCK || error == WSAETIMEDOUT ? -2 : -1;
}

// Follows the same return rules as socketSend; with a non-zero n, 0 means the peer has closed its
// side.
int socketRecv(int s, uint8_t *p, size_t n) {
  if (s < 0 || (p == nullptr && n != 0)) return -1;
  const int r = ::recv(handle(s), reinterpret_cast<char *>(p), clampLength(n), 0);
  const int error = r >= 0 ? 0 : ::WSAGetLastError();
  record(failureOf(error));
  if (r >= 0) return r;
  return error == WSAEWOULDBLOCK || error == WSAETIMEDOUT ? -2 : -1;
}

void socketClose(int s) {
  if (s >= 0) ::closesocket(handle(s));
}

bool socketSetNonBlocking(int s, bool on) { return s >= 0 && setNonBlocking(handle(s), on); }

int tcpListen(const std::string &host, uint16_t port, uint16_t *boundPort) {
  if (!winsockReady()) return -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *list = nullptr;
  const std::string service = std::to_string(port);
  // An empty host becomes null, which together with AI_PASSIVE means all local addresses of a
  // family. Port 0 lets the system choose one, which boundPort then reports.
  if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list) != 0) return -1;
  SOCKET listener = INVALID_SOCKET;
  // The first address that can be bound and listened on wins, so the listener serves that one
  // alone.
  for (const addrinfo *ai = list; ai != nullptr && listener == INVALID_SOCKET; ai = ai->ai_next) {
    const SOCKET s = newSocket(ai->ai_family);
    if (s == INVALID_SOCKET) continue;
    // No other process may take the port over while it is ours.
    BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one), sizeof one);
    if (::bind(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0 && ::listen(s, SOMAXCONN) == 0) {
      listener = s;
    } else {
      ::closesocket(s);
    }
  }
  ::freeaddrinfo(list);
  if (listener != INVALID_SOCKET && boundPort != nullptr) {
    // Large enough for an IPv4 or IPv6 address; the family decides where the port is read, and it
    // arrives in network byte order.
    sockaddr_storage addr{};
    int len = sizeof addr;
    if (::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
      ::closesocket(listener);
      return -1;
    }
    *boundPort = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port
                                                  : reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
  }
  return descriptor(listener);
}

// Waits for one connection; a timeout of zero or less waits without end. Returns -1 on timeout and
// on errors alike.
int tcpAccept(int listener, int timeoutSeconds) {
  if (listener < 0) return -1;
  const bool bounded = timeoutSeconds > 0;
  const auto deadline = Clock::now() + std::chrono::seconds(bounded ? timeoutSeconds : 0);
  for (;;) {
    if (!waitFor(handle(listener), false, deadline, bounded)) return -1;
    const SOCKET s = ::accept(handle(listener), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      // An accepted socket inherits the listener's non-blocking mode; the caller expects blocking.
      setNonBlocking(s, false);
      return descriptor(s);
    }
    const int error = ::WSAGetLastError();
    // A client may give up between select and accept. The loop then waits again for another one,
    // within the same deadline.
    if (error != WSAEWOULDBLOCK && error != WSAECONNRESET) return -1;
  }
}

}  // namespace platform
