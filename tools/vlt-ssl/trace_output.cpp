/*
 * Prints trace texts, hex dumps and record headers with printf; traceRecord leaves the fragment to
 * traceHexdump.
 */
#include "trace_output.h"

#include <cstdio>

namespace vltssl {

// The "%s" keeps percent signs in the text from being read as conversions.
void tracePrint(const char *text) { std::printf("%s", text); }

void traceHexdump(const unsigned char *bytes, int length) {
  constexpr int kLine = 16;
  for (int at = 0; at < length; at += kLine) {
    const int n = length - at < kLine ? length - at : kLine;
    std::printf("   %04x - ", at);
    for (int i = 0; i < n; ++i) std::printf("%02x:", bytes[at + i]);
    // Three blanks for each missing byte keep the text column of a short last line aligned.
    for (int i = n; i < kLine; ++i) std::printf("   ");
    char text[kLine + 1];
    for (int i = 0; i < n; ++i) {
      const unsigned char c = bytes[at + i];
      text[i] = c >= ' ' && c <= '~' ? static_cast<char>(c) : '.';
    }
    text[n] = '\0';
    std::printf("   %s\n", text);
  }
}

void traceRecord(unsigned char contentType, const unsigned char version[2], const unsigned char length[2],
                 const unsigned char *fragment) {
  std::printf("SSL_Record : CT(%02X) V(%02X:%02X) L(%02X:%02X)\n", contentType, version[0], version[1], length[0],
              length[1]);
  // The length is high byte first: 01 2C gives 300.
  traceHexdump(fragment, length[0] << 8 | length[1]);
}

}  // namespace vltssl
