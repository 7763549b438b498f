// Byte 0: version (bit 0), suites offered (bits 1-2), piece size (bits 3-7). The rest is what the
// server sends.
#include "ssl_peer_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace omk::fuzz;
  if (size < 1) return 0;
  static const unsigned char kSuiteSets[4][3] = {{11, 10, 5}, {4, 3, 109}, {9, 110, 11}, {10, 0, 0}};
  const unsigned char *suites = kSuiteSets[(data[0] >> 1) & 3];
  VLT_SSL_CLIENT_OPTIONS options{};
  for (int i = 0; i < 3 && suites[i] != 0; ++i) options.suites[options.suiteCount++] = suites[i];
  options.compressionCount = 1;
  options.versionMajor = 3;
  options.versionMinor = data[0] & 1;
  VLT_SSL_CALLBACKS callbacks = acceptingCallbacks();
  PeerFeed feed{data + 1, size - 1, 0, static_cast<size_t>(data[0] >> 3) + 1, false};
  VLT_SSL_CTX *ctx = VLT_SSL_CreateCTX();
  if (VLT_SSL_InitClient(ctx, &callbacks, &options) == 0) {
    int rc = VLT_SSL_ERR_SOCKET_READ_WAIT;
    for (size_t round = 0; round < 4 * size + 8 && (rc == VLT_SSL_ERR_SOCKET_READ_WAIT || rc == VLT_SSL_ERR_SOCKET_WRITE_WAIT);
         ++round) {
      rc = VLT_SSL_Connect(ctx, reinterpret_cast<intptr_t>(&feed));
    }
    if (rc == 0) {
      unsigned char buffer[512];
      int n = 0;
      while (VLT_SSL_Read(ctx, buffer, &n, sizeof buffer) == 0 && n > 0) {
      }
    }
  }
  VLT_SSL_DestroyCTX(ctx);
  return 0;
}
