// Trace output on standard output: texts as given, hex dumps of 16 bytes a line with their
// printable characters, and record headers followed by the fragment's dump.
#pragma once

namespace vltssl {

void tracePrint(const char *text);
void traceHexdump(const unsigned char *bytes, int length);
void traceRecord(unsigned char contentType, const unsigned char version[2], const unsigned char length[2],
                 const unsigned char *fragment);

}  // namespace vltssl
