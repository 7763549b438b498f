// Resumable reading of records from the transport through a read-ahead buffer: one receive takes
// whatever the transport has at hand (up to the room left), and headers and fragments are served
// from the buffer. The transport is asked only when the record being read is still incomplete, so
// a blocking transport never waits for bytes the peer has no reason to send. A would-block keeps
// every byte received so far for the next call.
#pragma once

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
  // protected, whose plaintext must still fit in 16384) or a malformed SSL 2.0 header, refused as
  // soon as the header is in; the codes of record verification. out.fragment stays valid until the
  // next call.
  int read(Transport &transport, const Tracer &tracer, crypto::RecordProtection &protection, bool acceptV2,
           Record &out);

  // Bytes received and not yet handed out as records.
  size_t buffered() const { return end_ - start_; }

 private:
  // Receives until at least need bytes of the current record are buffered.
  int fill(Transport &transport, size_t need);
  // Checks the header at start_ and sets the record's length.
  int sizeRecord(bool acceptV2, bool isProtected);

  Bytes buffer_;
  size_t start_ = 0;  // first byte of the record being read
  size_t end_ = 0;    // end of the bytes received
  bool sized_ = false;  // header checked, recordLength_ known
  bool v2_ = false;
  size_t recordLength_ = 0;  // header included
};

}  // namespace omk::ssl
