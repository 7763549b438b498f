// The https transport: the SSL library's client over a TCP socket, TLS 1.0 only, offering
// 0x000A then 0x002F, with the core's callback table. The context and the socket live only as
// long as the transport and are released on every path.
#pragma once

#include "OMKInetTransport.h"
#include "VortaAcSSL.h"

class SSLTransport : public OMKInetTransport {
 public:
  SSLTransport() = default;
  ~SSLTransport() override;
  SSLTransport(const SSLTransport &) = delete;
  SSLTransport &operator=(const SSLTransport &) = delete;

  // The context setup's code, -1 when no socket, or the handshake's code.
  int open(const std::string &host, int port) override;
  int send(std::string_view bytes) override;
  // The library's status; close_notify from the server reads as the end of the stream.
  int receive(char *buffer, int maximum, int &received) override;
  void finish() override;

  // Makes and initialises the client context in *context unless it holds one already.
  static int setupContext(VLT_SSL_CTX **context);
  static VLT_SSL_CLIENT_OPTIONS clientOptions();

 private:
  VLT_SSL_CTX *m_context = nullptr;
  int m_socket = -1;
  bool m_closed = false;
};
