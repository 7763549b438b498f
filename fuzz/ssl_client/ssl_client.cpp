// Byte 0: version (bit 0), suites offered (bits 1-2), piece size (bits 3-7). The rest is what the
// server sends.
#include "ssl_peer_feed.h"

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
  PeerFeed feed{data + 1, size - 1, 0, static_cast<size_t>(data[0] >> 3) + 1, false};
  VLT_SSL_CTX *ctx = VLT_SSL_CreateCTX();
  if (VLT_SSL_InitClient(ctx, &callbacks, &options) == 0) {
    runHandshake(ctx, VLT_SSL_Connect, feed);
  }
  VLT_SSL_DestroyCTX(ctx);
  return 0;
}
