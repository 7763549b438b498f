// Byte 0: version (bit 0), suites offered (bits 1-2), piece size (bits 3-7). The rest is the
// server's side of up to three connections, played by PeerPlay: a full handshake, then VLT_SSL_Read,
// VLT_SSL_Write and VLT_SSL_Close over what the server seals; each further connection runs on a copy
// of the context, which offers the session of the one before.
#include "ssl_peer_feed.h"
#include "ssl_peer_play.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace omk::fuzz;
  if (size < 1) return 0;
  const unsigned char *suites = suiteSet(static_cast<uint8_t>(data[0] >> 1));
  VLT_SSL_CLIENT_OPTIONS options{};
  for (int i = 0; i < 3 && suites[i] != 0; ++i) options.suites[options.suiteCount++] = suites[i];
  options.compressionCount = 1;
  options.versionMajor = 3;
  options.versionMinor = data[0] & 1;
  VLT_SSL_CALLBACKS callbacks = acceptingCallbacks();
  callbacks.iocb_recv = PeerPlay::recv;
  PeerPlay peer(data + 1, size - 1, static_cast<size_t>(data[0] >> 3) + 1);
  const size_t rounds = 4 * size + 16;
  VLT_SSL_CTX *ctx = VLT_SSL_CreateCTX();
  if (VLT_SSL_InitClient(ctx, &callbacks, &options) == 0) {
    for (int connection = 0; connection < 3; ++connection) {
      if (!playConnection(ctx, VLT_SSL_Connect, peer, rounds) || !peer.skipToNextConnection()) break;
      VLT_SSL_CTX *next = VLT_SSL_CopyCTX(ctx);
      VLT_SSL_DestroyCTX(ctx);
      ctx = next;
      if (ctx == nullptr) break;
    }
  }
  VLT_SSL_DestroyCTX(ctx);
  return 0;
}
