// Handshake messages over records: reassembly of received messages across and within records, and
// the packing of a flight of messages into as few records as allowed.
#pragma once

#include <vector>

#include "messages/handshake_message.h"
#include "record/record.h"

namespace omk::ssl {

// Largest handshake message accepted; a longer declared length is refused before any of it is
// buffered.
constexpr size_t kMaxHandshakeMessage = 1 << 17;

class HandshakeAssembler {
 public:
  void reset() {
    buffer_.clear();
    offset_ = 0;
  }
  // Adds the fragment of a handshake record. 39030 for a record of fewer than 4 bytes that starts
  // a message.
  int add(std::span<const uint8_t> fragment);
  // True while bytes of an incomplete message are held.
  bool holdsBytes() const { return offset_ < buffer_.size(); }
  // Takes out the next whole message: 0 with have set when one is complete, 0 with have clear when
  // more bytes are needed; 39030 when a message declares more than kMaxHandshakeMessage bytes.
  int next(HandshakeMessage &out, bool &have);

 private:
  Bytes buffer_;
  size_t offset_ = 0;
};

// The fragments of the records that carry a flight of framed messages. Each record starts with the
// first message not yet placed; a following message joins it while the running total of body
// lengths, including it, stays below 16384, and the flight's last message always joins. A record
// content longer than 16384 bytes is then cut into records of at most 16384 bytes, which the
// receiver reassembles.
std::vector<Bytes> packFlight(const std::vector<Bytes> &messages);

}  // namespace omk::ssl
