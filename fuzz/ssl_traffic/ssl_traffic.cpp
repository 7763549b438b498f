// Past the Finished messages: a client and a server of the library complete a real handshake in
// memory (the callbacks accept every chain and agree on one premaster secret), optionally a second,
// resumed one on a copied context; then the peer seals fuzzer-chosen records under its real keys and
// the side under test reads them, writes and closes. So VLT_SSL_Read, VLT_SSL_Write, VLT_SSL_Close and
// resumption meet what a peer can send once the keys are set.
//
// Byte 0: side under test (bit 0: 1 server), version (bit 1: 1 TLS 1.0), suite (bits 2-3), resume
// first (bit 4). Then records: a type byte (20 + its value mod 4), a length byte, that many bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VortaAcSSL.h"
#include "context.h"
#include "ssl_peer_feed.h"

namespace {

using omk::fuzz::acceptingCallbacks;
using omk::fuzz::fill;

struct Pipe {
  std::vector<uint8_t> bytes;
  size_t at = 0;
};

struct End {
  Pipe *in;
  Pipe *out;
};

int pipeRecv(intptr_t user, unsigned char *buffer, int maximum) {
  End &e = *reinterpret_cast<End *>(user);
  if (e.in->at == e.in->bytes.size()) return VLT_SSL_IO_WOULD_BLOCK;
  const size_t n = std::min(e.in->bytes.size() - e.in->at, static_cast<size_t>(maximum));
  std::memcpy(buffer, e.in->bytes.data() + e.in->at, n);
  e.in->at += n;
  return static_cast<int>(n);
}

int pipeSend(intptr_t user, const unsigned char *bytes, int length) {
  End &e = *reinterpret_cast<End *>(user);
  e.out->bytes.insert(e.out->bytes.end(), bytes, bytes + length);
  return length;
}

// The premaster secret the client draws from fixed random bytes, as the server's decryption gives it.
unsigned char gVersionMinor = 1;

int decryptPremaster(VLT_BIN *out, int, const VLT_BIN *) {
  unsigned char premaster[48];
  std::memset(premaster, 0x5A, sizeof premaster);
  premaster[0] = 3;
  premaster[1] = gVersionMinor;
  return VLT_BIN_Set(out, premaster, sizeof premaster);
}

bool isWait(int rc) { return rc == VLT_SSL_ERR_SOCKET_READ_WAIT || rc == VLT_SSL_ERR_SOCKET_WRITE_WAIT; }

// Steps both handshakes until both are done or one fails.
bool handshake(VLT_SSL_CTX *client, VLT_SSL_CTX *server, End &clientEnd, End &serverEnd) {
  int c = VLT_SSL_ERR_SOCKET_READ_WAIT, s = VLT_SSL_ERR_SOCKET_READ_WAIT;
  for (int round = 0; round < 64 && (isWait(c) || isWait(s)); ++round) {
    if (isWait(c)) c = VLT_SSL_Connect(client, reinterpret_cast<intptr_t>(&clientEnd));
    if (isWait(s)) s = VLT_SSL_Accept(server, reinterpret_cast<intptr_t>(&serverEnd));
  }
  return c == 0 && s == 0;
}

struct Ctx {
  VLT_SSL_CTX *ctx;
  explicit Ctx(VLT_SSL_CTX *c) : ctx(c) {}
  ~Ctx() { VLT_SSL_DestroyCTX(ctx); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool testServer = data[0] & 1;
  gVersionMinor = (data[0] & 2) ? 1 : 0;
  static const unsigned char kSuites[] = {11, 10, 5, 4};
  const unsigned char suite = kSuites[(data[0] >> 2) & 3];
  const bool resume = data[0] & 0x10;
  omk::fuzz::storedSession() = omk::fuzz::StoredSession{};

  VLT_SSL_CALLBACKS callbacks = acceptingCallbacks();
  callbacks.iocb_recv = pipeRecv;
  callbacks.iocb_send = pipeSend;
  callbacks.certcb_decryptmessage = decryptPremaster;
  callbacks.sessioncb_createsession = [](VLT_BIN *id, int length) { return fill(id, static_cast<size_t>(length), 0x44); };
  callbacks.sessioncb_readsession = omk::fuzz::readStoredSession;
  callbacks.sessioncb_writesession = omk::fuzz::writeSession;
  VLT_SSL_CLIENT_OPTIONS clientOptions{};
  clientOptions.suites[0] = suite;
  clientOptions.suiteCount = 1;
  clientOptions.compressionCount = 1;
  clientOptions.versionMajor = 3;
  clientOptions.versionMinor = gVersionMinor;
  VLT_SSL_SERVER_OPTIONS serverOptions{};
  serverOptions.suites[0] = suite;
  serverOptions.suiteCount = 1;
  serverOptions.compressionCount = 1;
  serverOptions.certificateTypes[0] = 1;
  serverOptions.certificateTypeCount = 1;
  Ctx client(VLT_SSL_CreateCTX()), server(VLT_SSL_CreateCTX());
  if (VLT_SSL_InitClient(client.ctx, &callbacks, &clientOptions) != 0 ||
      VLT_SSL_InitServer(server.ctx, &callbacks, &serverOptions) != 0)
    std::abort();

  Pipe toServer, toClient;
  End clientEnd{&toClient, &toServer}, serverEnd{&toServer, &toClient};
  if (!handshake(client.ctx, server.ctx, clientEnd, serverEnd)) std::abort();  // both sides are ours
  Ctx again(resume ? VLT_SSL_CopyCTX(client.ctx) : nullptr);
  VLT_SSL_CTX *clientCtx = client.ctx;
  if (resume) {
    VLT_SSL_Close(client.ctx);
    VLT_SSL_Close(server.ctx);
    toServer = Pipe{};
    toClient = Pipe{};
    if (again.ctx == nullptr || !handshake(again.ctx, server.ctx, clientEnd, serverEnd)) std::abort();
    clientCtx = again.ctx;
  }

  VLT_SSL_CTX *target = testServer ? server.ctx : clientCtx;
  VLT_SSL_CTX *peer = testServer ? clientCtx : server.ctx;
  Pipe &toTarget = testServer ? toServer : toClient;
  unsigned char buffer[300];
  size_t at = 1;
  while (at + 2 <= size) {
    const uint8_t type = static_cast<uint8_t>(20 + data[at] % 4);
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    if (peer->records.writeRecord(type, std::span<const uint8_t>(data + at + 2, length)) != 0 ||
        peer->records.flush() != 0)
      break;
    at += 2 + length;
    int n = 0;
    const int rc = VLT_SSL_Read(target, buffer, &n, static_cast<int>(sizeof buffer));
    if (rc != 0 && !isWait(rc)) break;
    if (rc == 0 && n > static_cast<int>(sizeof buffer)) std::abort();
    if (rc == 0 && n > 0 && VLT_SSL_Write(target, buffer, n) != 0) break;
  }
  // Whatever is still queued for the target, then the close.
  int n = 0;
  for (int i = 0; i < 4 && toTarget.at < toTarget.bytes.size(); ++i)
    if (VLT_SSL_Read(target, buffer, &n, static_cast<int>(sizeof buffer)) != 0) break;
  VLT_SSL_Close(target);
  return 0;
}
