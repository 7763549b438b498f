// Resumable reading of one record from the transport: header, fragment, then verification when read
// protection is on. A would-block keeps every byte read so far for the next call.
#pragma once

#include <array>

#include "crypto/protection.h"
#include "record/record.h"
#include "trace.h"
#include "transport.h"

namespace omk::ssl {

class RecordReader {
 public:
  void reset();

  // Reads the next whole record into out. acceptV2: an SSL 2.0-format ClientHello may start here
  // (a server before any handshake message). 0; 39010 to 39013 from the transport; 39110 for a
  // record type other than 20 to 23; 39030 for a fragment longer than 16384 bytes (18432 once
  // protected, whose plaintext must still fit in 16384) or a malformed SSL 2.0 header; the codes
  // of record verification.
  int read(Transport &transport, const Tracer &tracer, crypto::RecordProtection &protection, bool acceptV2,
           Record &out);

 private:
  int fill(Transport &transport, uint8_t *p, size_t need, size_t &have);
  int startFragment(bool acceptV2, bool isProtected);

  std::array<uint8_t, kRecordHeaderLength> header_{};
  size_t headerHave_ = 0;
  bool sized_ = false;  // header checked, fragment length known
  bool v2_ = false;
  Bytes fragment_;
  size_t fragmentHave_ = 0;
};

}  // namespace omk::ssl
