/*
 * Two blocking TLS clients, one per library, that send a request over loopback and gather the
 * answer. Both take their descriptor from connectLoopback into a local Socket, then configure a
 * session, shake hands, write and read. An orderly TLS close by the server is what turns ok to
 * true; a failure puts the step's name in error and leaves in answer whatever had arrived. The
 * library's session is freed before Socket closes the descriptor under it.
 */
#include "library_clients.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>

#include "omk/owner.h"

namespace omk::ssl::test {
namespace {

constexpr int kTimeoutSeconds = 30;

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

// The descriptor goes into s before a later step can fail, so the caller's Socket closes it on the
// early returns too.
bool connectLoopback(int port, Socket &s, std::string &error) {
  s.fd = socket(AF_INET, SOCK_STREAM, 0);
  if (s.fd < 0) {
    error = "socket";
    return false;
  }
  // A peer that stops answering ends the test instead of hanging it.
  const timeval timeout{kTimeoutSeconds, 0};
  // Set before connect, because on Linux the send timeout also bounds connect.
  setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    error = "connect";
    return false;
  }
  return true;
}

// Empties the thread's error queue, oldest entry first; with nothing queued the result is the
// step's name alone.
std::string openSslError(const char *step) {
  std::string text = step;
  char buffer[256];
  while (unsigned long e = ERR_get_error()) {
    ERR_error_string_n(e, buffer, sizeof buffer);
    text += std::string(": ") + buffer;
  }
  return text;
}

}  // namespace

ClientResult openSslRequest(int port, const std::string &cipher, const std::string &request) {
  ClientResult r;
  Socket s;
  if (!connectLoopback(port, s, r.error)) return r;
  omk::Owner<SSL_CTX, SSL_CTX_free> ctx(SSL_CTX_new(TLS_client_method()));
  // Equal minimum and maximum pin TLS 1.0, and OpenSSL 3 refuses that version above security level
  // 0.
  if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx.get(), TLS1_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(ctx.get(), (cipher + ":@SECLEVEL=0").c_str()) != 1) {
    r.error = openSslError("context");
    return r;
  }
  omk::Owner<SSL, SSL_free> ssl(SSL_new(ctx.get()));
  if (!ssl || SSL_set_fd(ssl.get(), s.fd) != 1 || SSL_connect(ssl.get()) != 1) {
    r.error = openSslError("handshake");
    return r;
  }
  size_t written = 0;
  if (SSL_write_ex(ssl.get(), request.data(), request.size(), &written) != 1 || written != request.size()) {
    r.error = openSslError("write");
    return r;
  }
  char block[4096];
  size_t n = 0;
  while (SSL_read_ex(ssl.get(), block, sizeof block, &n) == 1) r.answer.append(block, n);
  // The last read returned 0, which is the value SSL_get_error needs; a bare TCP close or a
  // timeout is not ZERO_RETURN and so fails.
  if (SSL_get_error(ssl.get(), 0) != SSL_ERROR_ZERO_RETURN) {
    r.error = openSslError("read");
    return r;
  }
  r.ok = true;
  return r;
}

ClientResult gnuTlsRequest(int port, const std::string &priority, const std::string &request) {
  ClientResult r;
  Socket s;
  if (!connectLoopback(port, s, r.error)) return r;
  gnutls_certificate_credentials_t credentials = nullptr;
  gnutls_session_t session = nullptr;
  // A non-empty r.error doubles as the stop flag for the two loops below.
  auto fail = [&](const char *step, int rc) {
    r.error = std::string(step) + ": " + gnutls_strerror(rc);
  };
  int rc = gnutls_certificate_allocate_credentials(&credentials);
  if (rc == GNUTLS_E_SUCCESS) rc = gnutls_init(&session, GNUTLS_CLIENT);
  if (rc == GNUTLS_E_SUCCESS) rc = gnutls_priority_set_direct(session, priority.c_str(), nullptr);
  if (rc == GNUTLS_E_SUCCESS) rc = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
  if (rc != GNUTLS_E_SUCCESS) {
    fail("session", rc);
  } else {
    gnutls_transport_set_int(session, s.fd);
    do {
      rc = gnutls_handshake(session);
    } while (rc == GNUTLS_E_INTERRUPTED);
    if (rc < 0) fail("handshake", rc);
  }
  // One record per call, each as large as the library makes it.
  for (size_t at = 0; r.error.empty() && at < request.size();) {
    // After an interruption at has not moved, so the retry passes the same data and size, as
    // GnuTLS requires.
    const ssize_t sent = gnutls_record_send(session, request.data() + at, request.size() - at);
    if (sent >= 0) {
      at += static_cast<size_t>(sent);
    } else if (sent != GNUTLS_E_INTERRUPTED) {
      fail("write", static_cast<int>(sent));
    }
  }
  while (r.error.empty()) {
    char block[4096];
    const ssize_t n = gnutls_record_recv(session, block, sizeof block);
    if (n == 0) {
      r.ok = true;
      break;
    }
    if (n > 0) {
      r.answer.append(block, static_cast<size_t>(n));
    } else if (n != GNUTLS_E_INTERRUPTED) {
      fail("read", static_cast<int>(n));  // a timeout too: the server stopped answering
    }
  }
  // The session refers to the credentials, so it goes first.
  if (session != nullptr) gnutls_deinit(session);
  if (credentials != nullptr) gnutls_certificate_free_credentials(credentials);
  return r;
}

}  // namespace omk::ssl::test
