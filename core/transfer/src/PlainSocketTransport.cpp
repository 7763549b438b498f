/*
 * Moves bytes over one TCP socket and records a readable error when the toolkit reports a failure;
 * open must succeed before send or receive, which use the socket without checking it.
 */
#include "PlainSocketTransport.h"

#include "TransportFailure.h"
#include "VortaAcIO.h"

PlainSocketTransport::~PlainSocketTransport() {
  if (m_socket >= 0) VLT_Socket_Close(m_socket);
}

int PlainSocketTransport::open(const std::string &host, int port) {
  // Keeps the cast below from wrapping: 65536 would become port 0, and -1 would become port 65535.
  if (port < 0 || port > 65535) return -1;
  m_socket = VLT_Socket_ClientEx(host.c_str(), static_cast<uint16_t>(port), kInetTimeoutSeconds);
  if (m_socket >= 0) return 0;
  omk::transfer::recordSocketFailure("cannot connect");
  return -1;
}

int PlainSocketTransport::send(std::string_view bytes) {
  const int status = VLT_Socket_SendAll(m_socket, reinterpret_cast<const unsigned char *>(bytes.data()),
                                        static_cast<uint32_t>(bytes.size()));
  if (status != 0) omk::transfer::recordSocketFailure("cannot send the request");
  return status;
}

int PlainSocketTransport::receive(char *buffer, int maximum, int &received) {
  received = 0;
  const int n = VLT_Socket_Recv(m_socket, reinterpret_cast<unsigned char *>(buffer), static_cast<uint32_t>(maximum));
  // A count of 0 is not a failure: the call returns 0 with received at 0.
  if (n < 0) {
    omk::transfer::recordSocketFailure("cannot receive the answer");
    return n;
  }
  received = n;
  return 0;
}
