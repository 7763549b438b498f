#include "record/reader.h"

#include "crypto/codes.h"

namespace omk::ssl {
namespace {

// SSL 2.0-format ClientHello: 0x80, a one-byte length, CLIENT-HELLO (1), major version 3.
constexpr uint8_t kV2HeaderByte = 0x80;
constexpr uint8_t kV2ClientHello = 1;
constexpr uint8_t kV2Major = 3;
// Message bytes already taken with the 5-byte header.
constexpr size_t kV2BytesInHeader = 3;

}  // namespace

void RecordReader::reset() {
  headerHave_ = 0;
  sized_ = false;
  v2_ = false;
  fragment_.clear();
  fragmentHave_ = 0;
}

int RecordReader::fill(Transport &transport, uint8_t *p, size_t need, size_t &have) {
  while (have < need) {
    size_t got = 0;
    if (int rc = transport.recv(p + have, need - have, got); rc != codes::kOk) return rc;
    have += got;
  }
  return codes::kOk;
}

int RecordReader::startFragment(bool acceptV2, bool isProtected) {
  if (acceptV2 && header_[0] == kV2HeaderByte && header_[2] == kV2ClientHello && header_[3] == kV2Major) {
    const size_t messageLength = header_[1];
    if (messageLength < kV2BytesInHeader) return codes::kBadLength;
    v2_ = true;
    fragment_.assign(header_.begin() + 2, header_.end());
    fragment_.resize(messageLength);
    fragmentHave_ = kV2BytesInHeader;
  } else {
    const uint8_t type = header_[0];
    if (type < kChangeCipherSpec || type > kApplicationData) return codes::kUnexpectedMessage;
    const size_t length = static_cast<size_t>(header_[3]) << 8 | header_[4];
    if (length > (isProtected ? kMaxProtectedFragment : kMaxRecordFragment)) return codes::kBadLength;
    fragment_.resize(length);
    fragmentHave_ = 0;
  }
  sized_ = true;
  return codes::kOk;
}

int RecordReader::read(Transport &transport, const Tracer &tracer, crypto::RecordProtection &protection,
                       bool acceptV2, Record &out) {
  if (int rc = fill(transport, header_.data(), header_.size(), headerHave_); rc != codes::kOk) return rc;
  if (!sized_) {
    if (int rc = startFragment(acceptV2, protection.active()); rc != codes::kOk) {
      reset();
      return rc;
    }
  }
  if (int rc = fill(transport, fragment_.data(), fragment_.size(), fragmentHave_); rc != codes::kOk) return rc;

  out = Record{};
  const bool v2 = v2_;
  // The next call starts a new record whatever happens below.
  headerHave_ = 0;
  sized_ = false;
  v2_ = false;
  if (v2) {
    tracer.v2Record(std::span<const uint8_t, 2>(header_.data(), 2), fragment_);
    out.type = kHandshake;
    out.version = {header_[3], header_[4]};
    out.v2Hello = true;
    out.fragment = fragment_;
    return codes::kOk;
  }
  tracer.record(false, header_, fragment_);
  out.type = header_[0];
  out.version = {header_[1], header_[2]};
  size_t plaintextLength = fragment_.size();
  if (protection.active()) {
    if (int rc = protection.unprotect(out.type, out.version.value(), fragment_, plaintextLength); rc != codes::kOk) {
      return rc;
    }
    if (plaintextLength > kMaxRecordFragment) return codes::kBadLength;
  }
  out.fragment = std::span<const uint8_t>(fragment_).first(plaintextLength);
  return codes::kOk;
}

}  // namespace omk::ssl
