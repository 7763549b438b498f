// Byte 0: certificate request (bit 0), suite preference (bits 1-2), piece size (bits 3-7). The rest
// is the client's side of up to three connections, played by PeerPlay: a handshake, then
// VLT_SSL_Read, VLT_SSL_Write and VLT_SSL_Close over what the client seals. Sessions written at the
// end of a handshake are kept, so a later connection can resume the one before; a session ID
// starting with 0xAA is known to the cache as well.
#include "ssl_peer_feed.h"
#include "ssl_peer_play.h"

namespace {

using namespace omk::fuzz;

int readSession(unsigned char version[2], unsigned char suite[2], unsigned char *compression, int *peerKind,
                VLT_BIN *peer, VLT_BIN *master, unsigned char *attribute, const VLT_BIN *id) {
  if (id == nullptr || id->length == 0) return -1;
  if (id->value[0] == 0xAA) {
    *compression = 0;
    *peerKind = VLT_SSL_CERT_KIND_X509;
    *attribute = 0;
    version[0] = 3;
    version[1] = id->length > 1 ? id->value[1] & 1 : 1;
    suite[0] = 0x00;
    suite[1] = 0x2F;
    fill(peer, 5, 0x30);
    return fill(master, 48, 0x33);
  }
  return readStoredSession(version, suite, compression, peerKind, peer, master, attribute, id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  storedSession() = StoredSession{};
  const unsigned char *suites = suiteSet(static_cast<uint8_t>(data[0] >> 1));
  VLT_SSL_SERVER_OPTIONS options{};
  for (int i = 0; i < 3 && suites[i] != 0; ++i) options.suites[options.suiteCount++] = suites[i];
  options.compressionCount = 1;
  options.requestClientCertificate = data[0] & 1;
  options.certificateTypes[0] = 1;
  options.certificateTypeCount = 1;
  VLT_SSL_CALLBACKS callbacks = acceptingCallbacks();
  callbacks.iocb_recv = PeerPlay::recv;
  callbacks.certcb_decryptmessage = [](VLT_BIN *out, int, const VLT_BIN *) {
    unsigned char premaster[48] = {3, 1};
    return VLT_BIN_Set(out, premaster, sizeof premaster);
  };
  callbacks.certcb_getcadnlist = [](VLT_BLIST **names) {
    static const unsigned char name[] = {0x30, 0x03, 0x31, 0x01, 0x00};
    *names = VLT_SSL_BLIST_New();
    (*names)->item = VLT_SSL_BIN_Set(sizeof name, name);
    return 0;
  };
  callbacks.sessioncb_createsession = [](VLT_BIN *id, int length) { return fill(id, static_cast<size_t>(length), 0x44); };
  callbacks.sessioncb_readsession = readSession;
  callbacks.sessioncb_writesession = writeSession;
  PeerPlay peer(data + 1, size - 1, static_cast<size_t>(data[0] >> 3) + 1);
  const size_t rounds = 4 * size + 16;
  VLT_SSL_CTX *ctx = VLT_SSL_CreateCTX();
  if (VLT_SSL_InitServer(ctx, &callbacks, &options) == 0) {
    for (int connection = 0; connection < 3; ++connection) {
      if (!playConnection(ctx, VLT_SSL_Accept, peer, rounds) || !peer.skipToNextConnection()) break;
    }
  }
  VLT_SSL_DestroyCTX(ctx);
  return 0;
}
