// Who is at the other end of a loopback TCP connection, and who holds a loopback port: a service
// on 127.0.0.1 answers only its own user, and any local program can reach the address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A peer's address as accept gave it (a sockaddr of the host), kept opaque above this layer.
struct SocketAddress {
  std::array<unsigned char, 128> bytes{};
  uint32_t size = 0;
};

// accept, waiting at most timeoutMilliseconds; the peer's address in peer. -1 on failure or time-out.
int tcpAcceptFrom(int listener, int timeoutMilliseconds, SocketAddress &peer);

// The address as "A.B.C.D:PORT" or "[v6]:PORT"; "unknown" when it is none of these.
std::string socketAddressText(const SocketAddress &address);

// Ends both directions of a connected socket without closing the descriptor: whoever waits on it
// sees the end. -1 is accepted.
void socketShutdown(int s);

// The user (uid; on Windows the owner's account as a number of this layer) of the process
// that holds the other end of the connected loopback socket s, asked of the kernel's socket
// tables. Nothing when it cannot be told, and for a peer that is not on this machine's loopback.
std::optional<uint32_t> loopbackPeerUser(int s);

// The user of the socket that listens on loopback (or any) address and this port; nothing when no
// socket listens there or its owner cannot be told.
std::optional<uint32_t> loopbackListenerUser(uint16_t port);

// The user this process runs as.
uint32_t processUser();

}  // namespace platform
