/*
 * Moves TLS bytes between two contexts in one thread through plain vectors. Sides binds both
 * contexts to endRecv and endSend, whose userData is the address of an End of a Link; handshake
 * passes those addresses to Connect and Accept in turn, and what one side sends the other finds on
 * its next receive. Sent bytes are kept after being read, with readAt as the cursor, so records
 * can split the whole stream of a direction afterwards.
 */
#include "link.h"

#include <algorithm>
#include <cstring>

namespace omk::ssl::test {

// The calls counter is shared with endSend, so the alternation runs over both kinds of call: the
// first is refused, the second works, and so on.
int endRecv(intptr_t userData, unsigned char *buffer, int maximum) {
  End &e = *reinterpret_cast<End *>(userData);
  ++e.receives;
  if (e.alternateWouldBlock && e.calls++ % 2 == 0) return VLT_SSL_IO_WOULD_BLOCK;
  Wire &w = *e.in;
  const size_t available = w.bytes.size() - w.readAt;
  // Closing shows as 0 only once the unread bytes are used up.
  if (available == 0) return w.closed ? 0 : VLT_SSL_IO_WOULD_BLOCK;
  // With 300 bytes waiting, a maximum of 5 and a maxChunk of 1, one byte moves.
  const size_t n = std::min({available, static_cast<size_t>(maximum), e.maxChunk});
  std::memcpy(buffer, w.bytes.data() + w.readAt, n);
  w.readAt += n;
  return static_cast<int>(n);
}

int endSend(intptr_t userData, const unsigned char *bytes, int length) {
  End &e = *reinterpret_cast<End *>(userData);
  if (e.alternateWouldBlock && e.calls++ % 2 == 0) return VLT_SSL_IO_WOULD_BLOCK;
  const size_t n = std::min(static_cast<size_t>(length), e.maxChunk);
  e.out->bytes.insert(e.out->bytes.end(), bytes, bytes + n);
  e.sends.push_back(n);
  return static_cast<int>(n);
}

const omk::test::TlsPki &pki() {
  static const omk::test::TlsPki instance;
  return instance;
}

VLT_SSL_CLIENT_OPTIONS clientOptions(const std::vector<uint8_t> &suites, uint8_t minor, uint8_t traceLevel) {
  VLT_SSL_CLIENT_OPTIONS o{};
  // The caller keeps suites within the size of o.suites.
  std::copy(suites.begin(), suites.end(), o.suites);
  o.suiteCount = static_cast<int32_t>(suites.size());
  o.compressions[0] = 0;
  o.compressionCount = 1;
  o.versionMajor = 3;
  o.versionMinor = minor;
  o.traceLevel = traceLevel;
  return o;
}

VLT_SSL_SERVER_OPTIONS serverOptions(const std::vector<uint8_t> &suites, bool requestCertificate,
                                     uint8_t traceLevel) {
  VLT_SSL_SERVER_OPTIONS o{};
  std::copy(suites.begin(), suites.end(), o.suites);
  o.suiteCount = static_cast<int32_t>(suites.size());
  o.compressions[0] = 0;
  o.compressionCount = 1;
  o.requestClientCertificate = requestCertificate ? 1 : 0;
  o.certificateTypes[0] = 1;
  o.certificateTypeCount = 1;
  o.traceLevel = traceLevel;
  return o;
}

Sides::Sides(const LinkSetup &setup) {
  const omk::test::TlsPki &p = pki();
  serverPeer.credentials.loadOwn(p.serverCert, p.serverKey);
  serverPeer.credentials.loadAnchors(p.caCert);
  serverPeer.cacheSessions = setup.serverCachesSessions;
  if (setup.clientHasCertificate) clientPeer.credentials.loadOwn(p.clientCert, p.clientKey);
  clientPeer.credentials.loadAnchors(p.caCert);
  serverCallbacks = vltssl::bindPeer(0, &serverPeer, false);
  clientCallbacks = vltssl::bindPeer(1, &clientPeer, false);
  // bindPeer comes first, so that these two assignments replace whatever I/O it set.
  for (VLT_SSL_CALLBACKS *cb : {&serverCallbacks, &clientCallbacks}) {
    cb->iocb_recv = endRecv;
    cb->iocb_send = endSend;
  }
  server.reset(VLT_SSL_CreateCTX());
  client.reset(VLT_SSL_CreateCTX());
  const VLT_SSL_SERVER_OPTIONS so = serverOptions(setup.serverSuites, setup.requestCertificate, setup.traceLevel);
  const VLT_SSL_CLIENT_OPTIONS co = clientOptions(setup.clientSuites, setup.versionMinor, setup.traceLevel);
  VLT_SSL_InitServer(server.get(), &serverCallbacks, &so);
  VLT_SSL_InitClient(client.get(), &clientCallbacks, &co);
}

Outcome handshake(VLT_SSL_CTX *client, VLT_SSL_CTX *server, Link &link, int maxRounds) {
  auto waiting = [](int rc) {
    // -1 is Outcome's starting value and counts as waiting, so both sides run in the first round.
    return rc == VLT_SSL_ERR_SOCKET_READ_WAIT || rc == VLT_SSL_ERR_SOCKET_WRITE_WAIT || rc == -1;
  };
  Outcome out;
  for (int round = 0; round < maxRounds; ++round) {
    // endRecv never shortens bytes, so equal totals before and after mean that neither side sent
    // in this round. Alternating refusals can also cause such a quiet round, hence the exception
    // for them below.
    const size_t before = link.toServer.bytes.size() + link.toClient.bytes.size();
    if (waiting(out.client)) out.client = VLT_SSL_Connect(client, link.clientHandle());
    if (waiting(out.server)) out.server = VLT_SSL_Accept(server, link.serverHandle());
    const size_t after = link.toServer.bytes.size() + link.toClient.bytes.size();
    const bool clientDone = !waiting(out.client), serverDone = !waiting(out.server);
    if (clientDone && serverDone) break;
    // One side has stopped and the other is starved: nothing more will happen.
    if ((clientDone || serverDone) && before == after && !link.client.alternateWouldBlock) break;
  }
  return out;
}

std::vector<WireRecord> records(const Bytes &stream) {
  std::vector<WireRecord> out;
  size_t at = 0;
  while (at + 5 <= stream.size()) {
    // Big-endian length: 0x40 0x20 gives 16416. A record cut off at the stream's end is left out.
    const size_t length = static_cast<size_t>(stream[at + 3]) << 8 | stream[at + 4];
    if (at + 5 + length > stream.size()) break;
    WireRecord r{stream[at], {stream[at + 1], stream[at + 2]}, {}};
    r.fragment.assign(stream.begin() + static_cast<ptrdiff_t>(at + 5),
                      stream.begin() + static_cast<ptrdiff_t>(at + 5 + length));
    out.push_back(std::move(r));
    at += 5 + length;
  }
  return out;
}

}  // namespace omk::ssl::test
