// In-memory connections for the library's tests: two byte streams driven through the I/O
// callbacks, client and server contexts bound to generated credentials, and a driver that steps
// both handshakes in one thread (every lack of data is a would-block, so every handshake here is
// also a resumption test).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VortaAcSSL.h"
#include "callbacks.h"
#include "omk/owner.h"
#include "tls_pki.h"

namespace omk::ssl::test {

using Bytes = std::vector<uint8_t>;

// One direction of a connection.
struct Wire {
  Bytes bytes;  // everything sent so far
  size_t readAt = 0;
  bool closed = false;
  Bytes unread() const { return Bytes(bytes.begin() + static_cast<ptrdiff_t>(readAt), bytes.end()); }
};

// One end: reads from in, writes to out.
struct End {
  End(Wire *from, Wire *to) : in(from), out(to) {}
  Wire *in;
  Wire *out;
  // Every other call answers would-block before doing anything.
  bool alternateWouldBlock = false;
  // Most bytes one call moves.
  size_t maxChunk = SIZE_MAX;
  unsigned calls = 0;
  // Every receive call, would-block or not.
  unsigned receives = 0;
  // Sizes of the successful send calls.
  std::vector<size_t> sends;
};

int endRecv(intptr_t userData, unsigned char *buffer, int maximum);
int endSend(intptr_t userData, const unsigned char *bytes, int length);

struct Link {
  Wire toServer, toClient;
  End client{&toClient, &toServer};
  End server{&toServer, &toClient};
  intptr_t clientHandle() { return reinterpret_cast<intptr_t>(&client); }
  intptr_t serverHandle() { return reinterpret_cast<intptr_t>(&server); }
};

using CtxPtr = omk::Owner<VLT_SSL_CTX, VLT_SSL_DestroyCTX>;

// The generated certificates, made once per test process.
const omk::test::TlsPki &pki();

struct LinkSetup {
  uint8_t versionMinor = 1;
  std::vector<uint8_t> clientSuites = {11};
  std::vector<uint8_t> serverSuites = {11};
  bool requestCertificate = false;
  bool clientHasCertificate = true;
  bool serverCachesSessions = true;
  uint8_t traceLevel = 0;
};

// A client and a server context over a link, with credentials from pki().
struct Sides {
  explicit Sides(const LinkSetup &setup = LinkSetup{});
  vltssl::Peer serverPeer, clientPeer;
  VLT_SSL_CALLBACKS serverCallbacks{}, clientCallbacks{};
  CtxPtr server, client;
  Link link;
};

struct Outcome {
  int client = -1;
  int server = -1;
  bool ok() const { return client == 0 && server == 0; }
};

// Steps Connect and Accept in turn until both are done, one fails and the other can make no more
// progress, or maxRounds pass.
Outcome handshake(VLT_SSL_CTX *client, VLT_SSL_CTX *server, Link &link, int maxRounds = 2000);

// Runs a call until it answers something other than a would-block (at most maxRounds times).
template <typename F>
int untilDone(F call, int maxRounds = 1000) {
  int rc = VLT_SSL_ERR_SOCKET_READ_WAIT;
  for (int i = 0; i < maxRounds; ++i) {
    rc = call();
    if (rc != VLT_SSL_ERR_SOCKET_READ_WAIT && rc != VLT_SSL_ERR_SOCKET_WRITE_WAIT) break;
  }
  return rc;
}

// Options records from option bytes.
VLT_SSL_CLIENT_OPTIONS clientOptions(const std::vector<uint8_t> &suites, uint8_t minor, uint8_t traceLevel = 0);
VLT_SSL_SERVER_OPTIONS serverOptions(const std::vector<uint8_t> &suites, bool requestCertificate,
                                     uint8_t traceLevel = 0);

// Splits the bytes of one direction into records: (type, fragment) pairs.
struct WireRecord {
  uint8_t type;
  uint8_t version[2];
  Bytes fragment;
};
std::vector<WireRecord> records(const Bytes &stream);

}  // namespace omk::ssl::test
