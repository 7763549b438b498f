/*
 * Moves handshake messages between records and whole framed messages. On input, readHandshake
 * first drains the assembler and reads another record only when no complete message is left, so
 * several messages in one record come out one per call. On output, sendFlight packs messages into
 * fragments and queues them; the caller still has to flush.
 */
#include "record/handshake_io.h"
#include "record/layer.h"

#include <algorithm>

#include "crypto/codes.h"
#include "omk/bytes.h"

namespace omk::ssl {

int HandshakeAssembler::add(std::span<const uint8_t> fragment) {
  // Only a record that starts a message must hold a whole header; a continuation may be shorter.
  if (!holdsBytes() && fragment.size() < kHandshakeHeaderLength) return codes::kBadLength;
  // Drop the messages already taken out before adding more.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(offset_));
  offset_ = 0;
  buffer_.insert(buffer_.end(), fragment.begin(), fragment.end());
  return codes::kOk;
}

int HandshakeAssembler::next(HandshakeMessage &out, bool &have) {
  have = false;
  ByteReader r(std::span<const uint8_t>(buffer_).subspan(offset_));
  uint8_t type = 0;
  uint32_t length = 0;
  if (!r.u8(type) || !r.u24(length)) return codes::kOk;
  if (length > kMaxHandshakeMessage) return codes::kBadLength;
  // offset_ has not moved, so the next call reads the same header again once more bytes have been
  // added.
  if (r.remaining() < length) return codes::kOk;
  const size_t total = kHandshakeHeaderLength + length;
  out.type = type;
  out.v2 = false;
  out.raw.assign(buffer_.begin() + static_cast<ptrdiff_t>(offset_),
                 buffer_.begin() + static_cast<ptrdiff_t>(offset_ + total));
  offset_ += total;
  have = true;
  return codes::kOk;
}

std::vector<Bytes> packFlight(const std::vector<Bytes> &messages) {
  std::vector<Bytes> contents;
  size_t i = 0;
  while (i < messages.size()) {
    Bytes content = messages[i];
    // Each message must already carry its 4-byte header, as frameMessage builds it; a shorter one
    // would make this subtraction wrap.
    size_t bodies = messages[i].size() - kHandshakeHeaderLength;
    for (++i; i < messages.size(); ++i) {
      const size_t body = messages[i].size() - kHandshakeHeaderLength;
      const bool last = i + 1 == messages.size();
      // With bodies at 16000, a body of 383 joins but one of 384 reaches 16384 and starts new
      // content, unless it is the last message.
      if (!last && bodies + body >= kMaxRecordFragment) break;
      bodies += body;
      content.insert(content.end(), messages[i].begin(), messages[i].end());
    }
    contents.push_back(std::move(content));
  }
  std::vector<Bytes> records;
  for (const Bytes &content : contents) {
    // Headers are not counted above and the last message joins regardless, so content can be too
    // long: bodies of 16000 and 1000 make 17008 bytes, cut into 16384 and 624.
    for (size_t at = 0; at < content.size(); at += kMaxRecordFragment) {
      const size_t n = std::min(kMaxRecordFragment, content.size() - at);
      records.emplace_back(content.begin() + static_cast<ptrdiff_t>(at),
                           content.begin() + static_cast<ptrdiff_t>(at + n));
    }
  }
  return records;
}

}  // namespace omk::ssl

// RecordLayer: the handshake side.
namespace omk::ssl {

int RecordLayer::readHandshake(HandshakeEvent &out, bool acceptV2) {
  // Bounded: every round either returns or consumes a record from the transport.
  for (;;) {
    bool have = false;
    if (int rc = assembler_.next(out.message, have); rc != codes::kOk) return rc;
    if (have) {
      out.changeCipherSpec = false;
      tracer.message(false, Tracer::handshakeName(out.message.type));
      return codes::kOk;
    }
    Record record;
    // The SSL 2.0 format is allowed only between messages, never while part of one is held.
    if (int rc = readRecord(record, acceptV2 && !assembler_.holdsBytes()); rc != codes::kOk) return rc;
    if (record.v2Hello) {
      out.changeCipherSpec = false;
      out.message.type = kClientHelloType;
      out.message.v2 = true;
      out.message.raw.assign(record.fragment.begin(), record.fragment.end());
      tracer.message(false, "Handshake (v2 client hello)");
      return codes::kOk;
    }
    switch (record.type) {
      case kHandshake:
        if (int rc = assembler_.add(record.fragment); rc != codes::kOk) return rc;
        break;
      case kChangeCipherSpec:
        tracer.message(false, "ChangeCipherSpec");
        // A message may not straddle ChangeCipherSpec, since its parts would fall under different
        // protection.
        if (assembler_.holdsBytes()) return codes::kUnexpectedMessage;
        if (record.fragment.size() != 1) return codes::kBadLength;
        out.changeCipherSpec = true;
        out.message = {};
        return codes::kOk;
      case kAlert:
        // A well-formed alert of any level ends the read with kAlertReceived; the caller looks at
        // lastAlert to tell them apart.
        if (int rc = takeAlert(record.fragment); rc != codes::kOk) return rc;
        return codes::kAlertReceived;
      default:
        tracer.message(false, "ApplicationData");
        return codes::kUnexpectedMessage;
    }
  }
}

// Messages must not be empty, because front() reads the type byte. If a record fails to queue,
// those before it stay queued.
int RecordLayer::sendFlight(const std::vector<Bytes> &messages) {
  for (const Bytes &m : messages) tracer.message(true, Tracer::handshakeName(m.front()));
  for (const Bytes &fragment : packFlight(messages)) {
    if (int rc = writeRecord(kHandshake, fragment); rc != codes::kOk) return rc;
  }
  return codes::kOk;
}

}  // namespace omk::ssl
