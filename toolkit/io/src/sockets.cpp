// TCP client sockets over the platform layer.
#include <climits>
#include <string>

#include "VortaAcIO.h"
#include "guard.h"
#include "platform/sockets.h"

extern "C" {

// Nothing to set up on this host; kept so callers keep their shape.
int VLT_Socket_Initialize(void) { return 0; }
int VLT_Socket_Finalize(void) { return 0; }

// Answers -1 for a null or empty host and for an exception; otherwise the platform layer's result
// is passed on unchanged.
int VLT_Socket_ClientEx(const char *host, uint16_t port, int timeoutSeconds) {
  return vlt::io::guardedOr(-1, [&]() -> int {
    if (host == nullptr || *host == '\0') return -1;
    return platform::tcpConnect(host, port, timeoutSeconds);
  });
}

// Repeats the platform send until all bytes are taken. An error can come after part of the data
// has gone out, and the caller isn't told how much.
int VLT_Socket_SendAll(int socket, const unsigned char *bytes, uint32_t length) {
  return vlt::io::guarded([&]() -> int {
    if (socket < 0 || (bytes == nullptr && length != 0)) return VLT_ERR_IO_INVALID_ARGUMENT;
    uint32_t sent = 0;
    while (sent < length) {
      const int n = platform::socketSend(socket, bytes + sent, length - sent);
      // Tested before the general check, which would otherwise report a timeout as a socket error.
      if (n == -2) return VLT_ERR_IO_TIMEOUT;
      if (n <= 0) return VLT_ERR_IO_SOCKET;
      // With length 10 and n = 4, the next send starts at bytes + 4 with 6 left.
      sent += static_cast<uint32_t>(n);
    }
    return 0;
  });
}

int VLT_Socket_Recv(int socket, unsigned char *buffer, uint32_t maximum) {
  return vlt::io::guardedOr(-1, [&]() -> int {
    if (socket < 0 || (buffer == nullptr && maximum != 0)) return -1;
    return platform::socketRecv(socket, buffer, maximum > INT_MAX ? INT_MAX : maximum);
  });
}

void VLT_Socket_Close(int socket) {
  vlt::io::guardedVoid([&] {
    platform::socketClose(socket);
  });
}

}  // extern "C"
