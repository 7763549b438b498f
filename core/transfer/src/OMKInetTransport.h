// The byte stream one HTTP exchange runs over: a plain TCP socket for http, the SSL link for
// https. Every int result is 0 or the failing layer's code.
#pragma once

#include <string>
#include <string_view>

class OMKInetTransport {
 public:
  virtual ~OMKInetTransport() = default;
  // Connects to host and port (for https, also the handshake).
  virtual int open(const std::string &host, int port) = 0;
  virtual int send(std::string_view bytes) = 0;
  // Up to maximum bytes into buffer; received 0 means the peer closed the stream.
  virtual int receive(char *buffer, int maximum, int &received) = 0;
  // The response is complete: end the stream politely (the socket itself is closed when the
  // transport goes, on every path).
  virtual void finish() {}
};

// Bounds the exchange: a connect or a receive that brings nothing for this long fails it.
inline constexpr int kInetTimeoutSeconds = 20;
