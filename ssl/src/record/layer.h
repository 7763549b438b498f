// The record layer of one connection: transport, tracing, the protection of both directions, the
// resumable reader and writer, and handshake messages carried over records.
#pragma once

#include <vector>

#include "crypto/protection.h"
#include "record/handshake_io.h"
#include "record/reader.h"
#include "record/writer.h"
#include "trace.h"
#include "transport.h"

namespace omk::ssl {

// What reading the handshake yields: a whole message, or the peer's ChangeCipherSpec (which the
// handshake processes before it reads on).
struct HandshakeEvent {
  bool changeCipherSpec = false;
  HandshakeMessage message;
};

struct AlertRecord {
  uint8_t level = 0;
  uint8_t description = 0;
};

class RecordLayer {
 public:
  Transport transport;
  Tracer tracer;
  crypto::RecordProtection readProtection;
  crypto::RecordProtection writeProtection;
  // Version of the records sent.
  ProtocolVersion version;
  // Last alert sent or received.
  AlertRecord lastAlert;

  // Back to the start of a connection: nothing pending, no protection.
  void reset();

  // One record, verified when read protection is on (see RecordReader::read).
  int readRecord(Record &out, bool acceptV2);
  // Queues one record (protected when write protection is on).
  int writeRecord(uint8_t type, std::span<const uint8_t> fragment);
  bool pendingOutput() const { return writer_.pending(); }
  // Sends the queued records: 0, 39014, 39011.
  int flush() { return writer_.flush(transport); }

  // The next handshake message or ChangeCipherSpec, reassembled across records. 39110 for
  // application data or for another record type inside a message; 39150 for an alert (recorded in
  // lastAlert); 39030 for malformed framing; the codes of readRecord.
  int readHandshake(HandshakeEvent &out, bool acceptV2);
  // Queues a flight of framed messages packed into records (see packFlight).
  int sendFlight(const std::vector<Bytes> &messages);
  int sendAlert(uint8_t level, uint8_t description);
  int sendChangeCipherSpec();
  // Records a received alert (traced). 0, or 39030 when it is not 2 bytes long.
  int takeAlert(std::span<const uint8_t> fragment);

 private:
  RecordReader reader_;
  RecordWriter writer_;
  HandshakeAssembler assembler_;
};

}  // namespace omk::ssl
