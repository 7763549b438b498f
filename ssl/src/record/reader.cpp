#include "record/reader.h"

#include <cstring>

#include "crypto/codes.h"

namespace omk::ssl {
namespace {

// SSL 2.0-format ClientHello: 0x80, a one-byte length, CLIENT-HELLO (1), major version 3.
constexpr uint8_t kV2HeaderByte = 0x80;
constexpr uint8_t kV2ClientHello = 1;
constexpr uint8_t kV2Major = 3;
// The two bytes ahead of an SSL 2.0 message, and the message bytes already taken with the 5-byte
// header.
constexpr size_t kV2LengthBytes = 2;
constexpr size_t kV2BytesInHeader = 3;
// Room for the largest record accepted, header included.
constexpr size_t kBufferSize = kRecordHeaderLength + kMaxProtectedFragment;

}  // namespace

void RecordReader::reset() {
  start_ = 0;
  end_ = 0;
  sized_ = false;
  v2_ = false;
  recordLength_ = 0;
}

int RecordReader::fill(Transport &transport, size_t need) {
  if (end_ - start_ >= need) return codes::kOk;
  if (buffer_.size() < kBufferSize) buffer_.resize(kBufferSize);
  if (start_ > 0) {
    // Only the unfinished record moves: what came before it has been handed out.
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  while (end_ < need) {
    size_t got = 0;
    if (int rc = transport.recv(buffer_.data() + end_, buffer_.size() - end_, got); rc != codes::kOk) return rc;
    end_ += got;
  }
  return codes::kOk;
}

int RecordReader::sizeRecord(bool acceptV2, bool isProtected) {
  const uint8_t *header = buffer_.data() + start_;
  if (acceptV2 && header[0] == kV2HeaderByte && header[2] == kV2ClientHello && header[3] == kV2Major) {
    const size_t messageLength = header[1];
    if (messageLength < kV2BytesInHeader) return codes::kBadLength;
    v2_ = true;
    recordLength_ = kV2LengthBytes + messageLength;
  } else {
    const uint8_t type = header[0];
    if (type < kChangeCipherSpec || type > kApplicationData) return codes::kUnexpectedMessage;
    const size_t length = static_cast<size_t>(header[3]) << 8 | header[4];
    if (length > (isProtected ? kMaxProtectedFragment : kMaxRecordFragment)) return codes::kBadLength;
    v2_ = false;
    recordLength_ = kRecordHeaderLength + length;
  }
  sized_ = true;
  return codes::kOk;
}

int RecordReader::read(Transport &transport, const Tracer &tracer, crypto::RecordProtection &protection,
                       bool acceptV2, Record &out) {
  if (!sized_) {
    if (int rc = fill(transport, kRecordHeaderLength); rc != codes::kOk) return rc;
    if (int rc = sizeRecord(acceptV2, protection.active()); rc != codes::kOk) {
      reset();
      return rc;
    }
  }
  if (int rc = fill(transport, recordLength_); rc != codes::kOk) return rc;

  // The record is handed out; the next call starts after it whatever happens below. Its bytes stay
  // where they are until that call.
  uint8_t *record = buffer_.data() + start_;
  const bool v2 = v2_;
  const size_t length = recordLength_;
  start_ += length;
  if (start_ == end_) start_ = end_ = 0;
  sized_ = false;
  v2_ = false;

  out = Record{};
  const std::span<const uint8_t, kRecordHeaderLength> header(record, kRecordHeaderLength);
  if (v2) {
    const std::span<const uint8_t> message(record + kV2LengthBytes, length - kV2LengthBytes);
    tracer.v2Record(header.first<kV2LengthBytes>(), message);
    out.type = kHandshake;
    out.version = {header[3], header[4]};
    out.v2Hello = true;
    out.fragment = message;
    return codes::kOk;
  }
  const std::span<uint8_t> fragment(record + kRecordHeaderLength, length - kRecordHeaderLength);
  tracer.record(false, header, fragment);
  out.type = header[0];
  out.version = {header[1], header[2]};
  size_t plaintextLength = fragment.size();
  if (protection.active()) {
    if (int rc = protection.unprotect(out.type, out.version.value(), fragment, plaintextLength); rc != codes::kOk) {
      return rc;
    }
    if (plaintextLength > kMaxRecordFragment) return codes::kBadLength;
  }
  out.fragment = fragment.first(plaintextLength);
  return codes::kOk;
}

}  // namespace omk::ssl
