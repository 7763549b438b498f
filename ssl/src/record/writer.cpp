/*
 * Builds outgoing records in one buffer and sends them later. Protection is applied when a record
 * is queued, so changing the write protection afterwards does not affect records already waiting.
 */
#include "record/writer.h"

#include <array>

#include "crypto/codes.h"

namespace omk::ssl {

void RecordWriter::reset() {
  out_.clear();
  sent_ = 0;
  scratch_.clear();
}

int RecordWriter::queue(uint8_t type, ProtocolVersion version, std::span<const uint8_t> fragment,
                        crypto::RecordProtection &protection, const Tracer &tracer) {
  std::span<const uint8_t> body = fragment;
  if (protection.active()) {
    if (int rc = protection.protect(type, version.value(), fragment, scratch_); rc != codes::kOk) return rc;
    body = scratch_;
  }
  // The header has only two bytes for the length, so a larger body could not be described.
  if (body.size() > 0xFFFF) return codes::kBadLength;
  const std::array<uint8_t, kRecordHeaderLength> header = {
      type, version.major, version.minor, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  tracer.record(true, header, body);
  // The buffer is reused only when everything has been sent; otherwise new records go after the
  // unsent bytes.
  if (sent_ == out_.size()) {
    out_.clear();
    sent_ = 0;
  }
  out_.insert(out_.end(), header.begin(), header.end());
  out_.insert(out_.end(), body.begin(), body.end());
  return codes::kOk;
}

int RecordWriter::flush(Transport &transport) {
  while (sent_ < out_.size()) {
    size_t n = 0;
    if (int rc = transport.send(out_.data() + sent_, out_.size() - sent_, n); rc != codes::kOk) return rc;
    // Progress is kept after a partial send, so a flush that returns early resumes at the first
    // unsent byte.
    sent_ += n;
  }
  out_.clear();
  sent_ = 0;
  return codes::kOk;
}

}  // namespace omk::ssl
