// The input is what a peer sends. Byte 0 picks the piece size in which the transport hands it
// over (so every resumption point of the reader is met) and whether an SSL 2.0-format hello may
// open the stream; the records read are then taken apart into handshake messages.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/codes.h"
#include "record/handshake_io.h"
#include "record/reader.h"

namespace {

struct Feed {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  size_t piece;
  bool blockNext = true;
};

int feedRecv(intptr_t user, unsigned char *buffer, int maximum) {
  Feed &f = *reinterpret_cast<Feed *>(user);
  // Every other call would block.
  f.blockNext = !f.blockNext;
  if (!f.blockNext) return VLT_SSL_IO_WOULD_BLOCK;
  if (f.at == f.size) return 0;
  size_t n = f.size - f.at;
  if (n > f.piece) n = f.piece;
  if (n > static_cast<size_t>(maximum)) n = static_cast<size_t>(maximum);
  std::memcpy(buffer, f.data + f.at, n);
  f.at += n;
  return static_cast<int>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace omk::ssl;
  if (size < 1) return 0;
  Feed feed{data + 1, size - 1, 0, static_cast<size_t>(data[0] & 0x3F) + 1};
  bool acceptV2 = (data[0] & 0x40) != 0;
  VLT_SSL_CALLBACKS callbacks{};
  callbacks.iocb_recv = feedRecv;
  Transport transport;
  transport.configure(callbacks);
  transport.attach(reinterpret_cast<intptr_t>(&feed));
  Tracer tracer;
  crypto::RecordProtection none;
  RecordReader reader;
  HandshakeAssembler assembler;
  // Bounded: every round that does not end the loop consumes input or a would-block.
  for (size_t round = 0; round < 4 * size + 8; ++round) {
    Record record;
    const int rc = reader.read(transport, tracer, none, acceptV2, record);
    if (rc == codes::kSocketReadWait) continue;
    if (rc != codes::kOk) break;
    acceptV2 = false;
    if (record.type != kHandshake || record.v2Hello) continue;
    if (assembler.add(record.fragment) != codes::kOk) break;
    for (;;) {
      HandshakeMessage m;
      bool have = false;
      if (assembler.next(m, have) != codes::kOk || !have) break;
      if (m.raw.size() < kHandshakeHeaderLength) __builtin_trap();
    }
  }
  return 0;
}
