/*
 * Runs the probe's client and server on TCP sockets handed to the SSL library. Each run loads
 * credentials into one Peer, binds the library's callbacks to it, initialises a context and then
 * hands over to clientConnection or serverConnection. The Peer is shared by the connections of a
 * run, and changes in its counters tell a full handshake from a resumed one. Setup must keep this
 * order, since the context is initialised with the callbacks and the callbacks point at the Peer.
 */
#include "probe.h"

#include <cstdio>
#include <fstream>
#include <ostream>

#include "VortaAcSSL.h"
#include "callbacks.h"
#include "omk/owner.h"
#include "platform/sockets.h"

namespace vltssl {
namespace {

constexpr int kConnectTimeoutSeconds = 20;
constexpr int kAcceptTimeoutSeconds = 30;
constexpr int kReadBlock = 4096;

using CtxPtr = omk::Owner<VLT_SSL_CTX, VLT_SSL_DestroyCTX>;

// Owns a descriptor and closes it on every way out of a scope. Copying is deleted because two
// owners would close the same descriptor twice.
struct Socket {
  int fd = -1;
  explicit Socket(int s) : fd(s) {}
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  ~Socket() { platform::socketClose(fd); }
};

void report(std::ostream &out, const char *what, int rc) {
  out << "vlt-ssl: " << what << " failed: " << rc << " " << VLT_SSL_GetErrorReason(rc, 1) << std::endl;
}

// Either file name alone is enough to call loadOwn, which gets both, so a half-given pair is
// judged there.
std::string loadCredentials(const ProbeOptions &o, Peer &peer) {
  if (!o.certificateFile.empty() || !o.keyFile.empty()) {
    if (std::string e = peer.credentials.loadOwn(o.certificateFile, o.keyFile); !e.empty()) return e;
  }
  if (!o.anchorFile.empty()) {
    if (std::string e = peer.credentials.loadAnchors(o.anchorFile); !e.empty()) return e;
  }
  return {};
}

// A template because the client's and the server's options are separate structs with these fields
// in common. Suites beyond the room in opt.suites are dropped without an error; those kept stay in
// preference order.
template <typename Options>
void fillCommon(Options &opt, const ProbeOptions &o) {
  opt.suiteCount = 0;
  for (uint8_t s : o.suites) {
    if (opt.suiteCount < static_cast<int32_t>(sizeof(opt.suites))) opt.suites[opt.suiteCount++] = s;
  }
  opt.compressions[0] = VLT_SSL_OPT_COMPRESSION_NULL;
  opt.compressionCount = 1;
  opt.traceLevel = static_cast<unsigned char>(o.traceLevel);
}

// Reads application data until close_notify or the end of the stream. 0, or the failing code.
int readAll(VLT_SSL_CTX *ctx, std::string &text, bool &closeNotify) {
  closeNotify = false;
  unsigned char block[kReadBlock];
  for (;;) {
    int n = 0;
    const int rc = VLT_SSL_Read(ctx, block, &n, kReadBlock);
    // A stream that ends without close_notify is no error here; closeNotify stays false, and the
    // caller's report shows the difference.
    if (rc == VLT_SSL_ERR_SOCKET_CLOSED) return 0;
    if (rc != 0) return rc;
    if (n == 0) {
      closeNotify = true;
      return 0;
    }
    text.append(reinterpret_cast<const char *>(block), static_cast<size_t>(n));
  }
}

int clientConnection(VLT_SSL_CTX *ctx, const ProbeOptions &o, Peer &peer, std::ostream &out) {
  Socket socket(platform::tcpConnect(o.host, o.port, kConnectTimeoutSeconds));
  if (socket.fd < 0) {
    out << "vlt-ssl: cannot connect to " << o.host << ":" << o.port << std::endl;
    return 1;
  }
  // The counter runs on across connections, so it is compared with its value before this handshake
  // and not with zero. If a first handshake raised it from 0 to 1, a second that leaves it at 1 is
  // reported as resumed.
  const int verifiesBefore = peer.verifyCalls;
  if (int rc = VLT_SSL_Connect(ctx, socket.fd); rc != 0) {
    report(out, "handshake", rc);
    return 1;
  }
  // A resumed handshake carries no server certificate to verify.
  out << "handshake: " << (peer.verifyCalls == verifiesBefore ? "resumed" : "full") << std::endl;
  int status = 0;
  if (!o.request.empty()) {
    if (int rc = VLT_SSL_Write(ctx, reinterpret_cast<const unsigned char *>(o.request.data()),
                               static_cast<int>(o.request.size()));
        rc != 0) {
      report(out, "write", rc);
      return 1;
    }
    std::string answer;
    bool closeNotify = false;
    // A failed read does not return at once: the part of the answer that did arrive is still
    // printed and searched, and the context is still closed.
    if (int rc = readAll(ctx, answer, closeNotify); rc != 0) {
      report(out, "read", rc);
      status = 1;
    }
    out << "received " << answer.size() << " bytes" << (closeNotify ? " and close_notify" : "") << std::endl;
    out << answer << std::endl;
    if (!o.expect.empty() && answer.find(o.expect) == std::string::npos) {
      out << "vlt-ssl: the answer lacks \"" << o.expect << "\"" << std::endl;
      status = 1;
    }
  }
  // The result is left out of the status here, whereas serverConnection reports a failed close.
  VLT_SSL_Close(ctx);
  return status;
}

int serverConnection(VLT_SSL_CTX *ctx, int fd, const ProbeOptions &o, Peer &peer, std::ostream &out) {
  Socket socket(fd);
  const int hitsBefore = peer.sessionHits;
  if (int rc = VLT_SSL_Accept(ctx, socket.fd); rc != 0) {
    report(out, "handshake", rc);
    return 1;
  }
  out << "handshake: " << (peer.sessionHits == hitsBefore ? "full" : "resumed") << std::endl;
  if (o.response.empty()) return 0;
  // The request is read up to the blank line that ends an HTTP head, or until the client stops.
  // HTTP lets a server take a bare line feed as a line end, so "\n\n" ends a head as well.
  std::string request;
  unsigned char block[kReadBlock];
  // Searches all text gathered so far, so a blank line split over two reads is still found.
  // "\n\r\n" also matches inside "\r\n\r\n".
  const auto headEnded = [&request] {
    return request.find("\n\r\n") != std::string::npos || request.find("\n\n") != std::string::npos;
  };
  while (!headEnded()) {
    int n = 0;
    const int rc = VLT_SSL_Read(ctx, block, &n, kReadBlock);
    // Both kinds of ending leave the loop, so a request cut off before its blank line is still
    // answered if it holds any bytes.
    if (rc == VLT_SSL_ERR_SOCKET_CLOSED || (rc == 0 && n == 0)) break;
    if (rc != 0) {
      report(out, "read", rc);
      return 1;
    }
    request.append(reinterpret_cast<const char *>(block), static_cast<size_t>(n));
  }
  // A client that closes without a request only wanted the handshake.
  if (request.empty()) {
    out << "no request" << std::endl;
    return 0;
  }
  out << "request: " << request.substr(0, request.find_first_of("\r\n")) << " (" << request.size() << " bytes)"
      << std::endl;
  if (int wr = VLT_SSL_Write(ctx, reinterpret_cast<const unsigned char *>(o.response.data()),
                             static_cast<int>(o.response.size()));
      wr != 0) {
    report(out, "write", wr);
    return 1;
  }
  // The close tells the client that the answer is complete: readAll on the other side keeps
  // reading until then.
  if (int cr = VLT_SSL_Close(ctx); cr != 0) {
    report(out, "close", cr);
    return 1;
  }
  return 0;
}

}  // namespace

int runClient(const ProbeOptions &o, std::ostream &out) {
  // Declared before the contexts and so destroyed after them, because the callbacks hold its
  // address.
  Peer peer;
  if (std::string e = loadCredentials(o, peer); !e.empty()) {
    out << "vlt-ssl: " << e << std::endl;
    return 2;
  }
  VLT_SSL_CALLBACKS callbacks = bindPeer(0, &peer, o.traceLevel > 0);
  VLT_SSL_CLIENT_OPTIONS options{};
  fillCommon(options, o);
  options.versionMajor = 3;
  options.versionMinor = o.versionMinor;
  CtxPtr ctx(VLT_SSL_CreateCTX());
  if (!ctx) return 2;
  if (int rc = VLT_SSL_InitClient(ctx.get(), &callbacks, &options); rc != 0) {
    report(out, "init", rc);
    return 1;
  }
  int status = clientConnection(ctx.get(), o, peer, out);
  // The second connection uses the same Peer, so its counters go on. A full handshake there is
  // reported but does not make the run fail.
  if (status == 0 && o.reuse) {
    // The copy carries the session, so the second connection offers it.
    CtxPtr again(VLT_SSL_CopyCTX(ctx.get()));
    status = again ? clientConnection(again.get(), o, peer, out) : 1;
  }
  return status;
}

int runServer(const ProbeOptions &o, std::ostream &out) {
  Peer peer;
  peer.cacheSessions = o.cacheSessions;
  if (std::string e = loadCredentials(o, peer); !e.empty()) {
    out << "vlt-ssl: " << e << std::endl;
    return 2;
  }
  VLT_SSL_CALLBACKS callbacks = bindPeer(0, &peer, o.traceLevel > 0);
  VLT_SSL_SERVER_OPTIONS options{};
  fillCommon(options, o);
  options.requestClientCertificate = o.requestCertificate ? 1 : 0;
  options.certificateTypes[0] = 1;  // rsa_sign
  options.certificateTypeCount = 1;
  CtxPtr config(VLT_SSL_CreateCTX());
  if (!config) return 2;
  if (int rc = VLT_SSL_InitServer(config.get(), &callbacks, &options); rc != 0) {
    report(out, "init", rc);
    return 1;
  }
  uint16_t bound = 0;
  Socket listener(platform::tcpListen(o.host, o.port, &bound));
  if (listener.fd < 0) {
    out << "vlt-ssl: cannot listen on " << o.host << ":" << o.port << std::endl;
    return 2;
  }
  out << "ACCEPT " << o.host << ":" << bound << std::endl;
  if (!o.portFile.empty()) {
    // The number is written to a side file and then renamed, so a script waiting for the port file
    // does not find it half-written. The temporary ofstream is closed at the end of its statement,
    // before the rename.
    const std::string tmp = o.portFile + ".tmp";
    std::ofstream(tmp) << bound << "\n";
    std::rename(tmp.c_str(), o.portFile.c_str());
  }
  int status = 0;
  // A failed connection uses up one of the count and the loop goes on, but status stays 1 to the
  // end. A failed accept ends the run at once.
  for (int i = 0; i < o.count; ++i) {
    const int fd = platform::tcpAccept(listener.fd, kAcceptTimeoutSeconds);
    if (fd < 0) {
      out << "vlt-ssl: no connection came" << std::endl;
      return 1;
    }
    // config is initialised once and serves as the pattern; a fresh copy keeps one connection's
    // state out of the next.
    CtxPtr ctx(VLT_SSL_CopyCTX(config.get()));
    if (!ctx || serverConnection(ctx.get(), fd, o, peer, out) != 0) status = 1;
  }
  return status;
}

}  // namespace vltssl
