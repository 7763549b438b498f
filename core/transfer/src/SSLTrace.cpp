/*
 * Prints trace text, hex dumps and record headers to one stream shared through an atomic pointer;
 * a null stream turns the output off. Each function loads the pointer once and keeps to that
 * stream until it returns, so a stream being replaced must stay open until calls already running
 * are done.
 */
#include "SSLTrace.h"

#include <atomic>

#include "OMKSSLTrace.h"

namespace {

std::atomic<std::FILE *> g_stream{stdout};

}  // namespace

void OMKSetSSLTraceStream(std::FILE *stream) { g_stream.store(stream); }

namespace omk::transfer {

void tracePrint(const char *text) {
  std::FILE *out = g_stream.load();
  if (out == nullptr || text == nullptr) return;
  std::fprintf(out, "%s", text);
}

void traceHexdump(const unsigned char *bytes, int length) {
  std::FILE *out = g_stream.load();
  if (out == nullptr || bytes == nullptr) return;
  constexpr int kRun = 16;
  for (int at = 0; at < length; at += kRun) {
    const int n = length - at < kRun ? length - at : kRun;
    std::fprintf(out, "   %04x - ", at);
    // One character longer than a run and zero-filled, so the text is terminated after a short run
    // as well.
    char shown[kRun + 1] = {};
    for (int i = 0; i < n; ++i) {
      const unsigned char c = bytes[at + i];
      std::fprintf(out, "%02x:", c);
      shown[i] = c >= ' ' && c <= '~' ? static_cast<char>(c) : '.';
    }
    for (int i = n; i < kRun; ++i) std::fputs("   ", out);
    std::fprintf(out, "   %s\n", shown);
  }
}

void traceRecord(unsigned char contentType, const unsigned char version[2], const unsigned char length[2],
                 const unsigned char *fragment) {
  std::FILE *out = g_stream.load();
  if (out == nullptr || version == nullptr || length == nullptr) return;
  std::fprintf(out, "SSL_Record : CT(%02X) V(%02X:%02X) L(%02X:%02X)\n", contentType, version[0], version[1], length[0],
               length[1]);
  // The length is big-endian: 01 2C gives 300, and the fragment must hold that many bytes. A null
  // fragment leaves just the header line.
  traceHexdump(fragment, length[0] << 8 | length[1]);
}

}  // namespace omk::transfer
