/*
 * Runs the client side of an https exchange: open prepares the context, connects the socket and
 * does the handshake on it, after which send and receive pass their bytes through the library. The
 * destructor calls finish first, because closing the session needs both the context and the socket
 * that are released after it. Connection, handshake, read and write failures are recorded before
 * their status is returned.
 */
#include "SSLTransport.h"

#include "SSLCallbacks.h"
#include "TransportFailure.h"

namespace {

// The library's trace level: every message and every record.
constexpr unsigned char kTraceLevel = 5;

}  // namespace

VLT_SSL_CLIENT_OPTIONS SSLTransport::clientOptions() {
  VLT_SSL_CLIENT_OPTIONS options{};
  options.suites[0] = VLT_SSL_OPT_RSA_3DES_EDE_CBC_SHA;
  options.suites[1] = VLT_SSL_OPT_RSA_AES_128_CBC_SHA;
  options.suiteCount = 2;
  options.compressions[0] = VLT_SSL_OPT_COMPRESSION_NULL;
  options.compressionCount = 1;
  // 3 and 1 are the protocol's wire number for TLS 1.0.
  options.versionMajor = 3;
  options.versionMinor = 1;
  options.traceLevel = kTraceLevel;
  return options;
}

int SSLTransport::setupContext(VLT_SSL_CTX **context) {
  if (context == nullptr) return VLT_SSL_ERR_INVALID_INPUT;
  if (*context != nullptr) return 0;
  *context = VLT_SSL_CreateCTX();
  if (*context == nullptr) return VLT_SSL_ERR_MALLOC;
  const VLT_SSL_CLIENT_OPTIONS options = clientOptions();
  // When this fails the new context stays in *context, so the caller still has to destroy it; for
  // open that happens in the destructor.
  return VLT_SSL_InitClient(*context, &omk::transfer::coreCallbacks(), &options);
}

SSLTransport::~SSLTransport() {
  finish();
  VLT_SSL_DestroyCTX(m_context);
  if (m_socket >= 0) VLT_Socket_Close(m_socket);
}

int SSLTransport::open(const std::string &host, int port) {
  int status = setupContext(&m_context);
  if (status != 0) return status;
  if (port < 0 || port > 65535) return -1;
  m_socket = VLT_Socket_ClientEx(host.c_str(), static_cast<uint16_t>(port), kInetTimeoutSeconds);
  if (m_socket < 0) {
    omk::transfer::recordSocketFailure("cannot connect");
    return -1;
  }
  // The socket blocks with a time-out, so a wait code here means the peer went quiet: it ends the
  // exchange instead of being retried.
  status = VLT_SSL_Connect(m_context, m_socket);
  if (status != 0) omk::transfer::recordTlsFailure(status);
  return status;
}

int SSLTransport::send(std::string_view bytes) {
  const int status =
      VLT_SSL_Write(m_context, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
  if (status != 0) omk::transfer::recordTlsFailure(status);
  return status;
}

int SSLTransport::receive(char *buffer, int maximum, int &received) {
  received = 0;
  int count = 0;
  // The count goes to a local and is copied out only on success, so a failed read leaves received
  // at 0.
  const int status = VLT_SSL_Read(m_context, reinterpret_cast<unsigned char *>(buffer), &count, maximum);
  if (status != 0) {
    omk::transfer::recordTlsFailure(status);
    return status;
  }
  received = count;
  return 0;
}

void SSLTransport::finish() {
  // Makes a repeated call harmless, such as the destructor's after an explicit finish, and skips a
  // transport that never got its socket. After a failed handshake both are set, so the close is
  // still attempted.
  if (m_closed || m_context == nullptr || m_socket < 0) return;
  m_closed = true;
  VLT_SSL_Close(m_context);
}
