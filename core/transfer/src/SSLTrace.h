// The trace slots of the core's SSL callback table; they write to the stream OMKSetSSLTraceStream
// chose (standard output at first).
#pragma once

#include <cstdio>

namespace omk::transfer {

void tracePrint(const char *text);
// "   %04x - " offset, "%02x:" per byte, three blanks per missing byte of a short last run, then
// "   " and the run's characters with every byte outside ' ' to '~' shown as '.'.
void traceHexdump(const unsigned char *bytes, int length);
// "SSL_Record : CT(%02X) V(%02X:%02X) L(%02X:%02X)\n", then the fragment's hex dump.
void traceRecord(unsigned char contentType, const unsigned char version[2], const unsigned char length[2],
                 const unsigned char *fragment);

}  // namespace omk::transfer
