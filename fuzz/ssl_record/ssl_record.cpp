// The input is what a peer sends. Byte 0 picks the piece size in which the transport hands it
// over (so every resumption point of the reader is met) and whether an SSL 2.0-format hello may
// open the stream; the records read are then taken apart into handshake messages.
#include <cstddef>
#include <cstdint>

#include "crypto/codes.h"
#include "record/handshake_io.h"
#include "record/reader.h"
#include "ssl_peer_feed.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace omk::ssl;
  if (size < 1) return 0;
  omk::fuzz::PeerFeed feed{data + 1, size - 1, 0, static_cast<size_t>(data[0] & 0x3F) + 1, false};
  bool acceptV2 = (data[0] & 0x40) != 0;
  VLT_SSL_CALLBACKS callbacks{};
  callbacks.iocb_recv = omk::fuzz::feedRecv;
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
