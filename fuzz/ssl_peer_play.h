// The peer of the SSL handshake targets, played from the fuzz input. The input after its option
// byte is a list of steps the peer takes, each made into bytes only when the side under test asks
// for more (so what it has read is already taken into its state):
//   0 raw       n (1 byte), then n bytes sent as they stand (records of the input's own making);
//   1 message   type, 2-byte length, body: a handshake message; messages in a row share a record;
//   2 change    a ChangeCipherSpec record;
//   3 finished  a Finished message with the verify data the side under test expects of its peer;
//   4 record    type (20 + its low 2 bits, or itself from 0x80 up), 2-byte length, fragment;
//   5 end       the peer closes the connection; the steps after it belong to the next connection.
// After its ChangeCipherSpec the peer seals everything under the keys the side under test derived
// (those of an honest peer, which would derive the same ones), so the Finished is accepted and the
// fuzzer's records meet VLT_SSL_Read as plaintext under real keys. The transport answers
// would-block before every piece of at most `piece` bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "VortaAcSSL.h"
#include "context.h"
#include "crypto/finished.h"
#include "crypto/protection.h"
#include "crypto/suite_params.h"
#include "messages/handshake_message.h"
#include "record/record.h"

namespace omk::fuzz {

class PeerPlay {
 public:
  PeerPlay(const uint8_t *data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}

  // Starts the next connection of the side under test, ctx.
  void connect(VLT_SSL_CTX *ctx) {
    target_ = ctx;
    ended_ = false;
    armPending_ = false;
    write_.reset();
    out_.clear();
    sent_ = 0;
  }

  // Steps left for a further connection: those after the next "end".
  bool skipToNextConnection() {
    Step s;
    while (!ended_ && take(s)) {
    }
    return at_ < size_;
  }

  static int recv(intptr_t user, unsigned char *buffer, int maximum) {
    PeerPlay &p = *reinterpret_cast<PeerPlay *>(user);
    p.blockNext_ = !p.blockNext_;
    if (!p.blockNext_) return VLT_SSL_IO_WOULD_BLOCK;
    while (p.sent_ == p.out_.size()) {
      p.out_.clear();
      p.sent_ = 0;
      if (!p.produce()) return 0;
    }
    const size_t n = std::min({p.out_.size() - p.sent_, p.piece_, static_cast<size_t>(maximum)});
    std::copy_n(p.out_.begin() + static_cast<ptrdiff_t>(p.sent_), n, buffer);
    p.sent_ += n;
    return static_cast<int>(n);
  }

 private:
  enum Kind : uint8_t { kRaw, kMessage, kChange, kFinished, kRecord, kEnd, kKinds };
  struct Step {
    Kind kind = kEnd;
    uint8_t type = 0;
    std::span<const uint8_t> bytes;
  };

  // Decodes the next step; false at the end of the input or after an "end" step.
  bool take(Step &s) {
    if (ended_ || at_ >= size_) {
      ended_ = true;
      return false;
    }
    s = Step{};
    s.kind = static_cast<Kind>(data_[at_++] % kKinds);
    switch (s.kind) {
      case kRaw: s.bytes = bytes(byte()); break;
      case kMessage: s.type = byte(); s.bytes = bytes(length()); break;
      case kRecord: {
        const uint8_t t = byte();
        s.type = t >= 0x80 ? t : static_cast<uint8_t>(ssl::kChangeCipherSpec + (t & 3));
        s.bytes = bytes(length());
        break;
      }
      case kEnd: ended_ = true; return false;
      default: break;
    }
    return true;
  }

  // Adds the bytes of the next step (a run of messages as one record) to the output.
  bool produce() {
    armIfReady();
    Step s;
    if (!take(s)) return false;
    switch (s.kind) {
      case kRaw: out_.insert(out_.end(), s.bytes.begin(), s.bytes.end()); break;
      case kMessage: {
        ssl::Bytes flight = ssl::frameMessage(s.type, s.bytes);
        // The messages that follow join the record.
        while (at_ < size_ && data_[at_] % kKinds == kMessage) {
          take(s);
          const ssl::Bytes more = ssl::frameMessage(s.type, s.bytes);
          flight.insert(flight.end(), more.begin(), more.end());
        }
        emit(ssl::kHandshake, flight);
        break;
      }
      case kChange: {
        static const uint8_t kOne[] = {1};
        emit(ssl::kChangeCipherSpec, kOne);
        armPending_ = true;
        break;
      }
      case kFinished: {
        std::vector<uint8_t> verify;
        if (ssl::crypto::finishedVerifyData(version(), peerSender(), target_->hs.hashes, target_->session.master,
                                            verify) != 0)
          verify.clear();
        emit(ssl::kHandshake, ssl::frameMessage(ssl::kFinishedType, verify));
        break;
      }
      case kRecord: emit(s.type, s.bytes); break;
      default: break;
    }
    return true;
  }

  // After its ChangeCipherSpec the peer writes under the keys of its side, once the side under test
  // has derived them and switched its reading over.
  void armIfReady() {
    if (!armPending_ || !target_->records.readProtection.active() || !target_->hs.keysDerived) return;
    armPending_ = false;
    const ssl::crypto::SuiteParams *suite = ssl::crypto::findSuite(target_->session.suite);
    if (suite == nullptr || write_.init(version(), *suite, target_->hs.keys, peerSender()) != 0) write_.reset();
  }

  void emit(uint8_t type, std::span<const uint8_t> fragment) {
    const ssl::ProtocolVersion v = recordVersion();
    std::vector<uint8_t> sealed;
    if (write_.active()) {
      if (write_.protect(type, v.value(), fragment, sealed) != 0) return;
      fragment = sealed;
    }
    const size_t n = std::min<size_t>(fragment.size(), 0xFFFF);
    const uint8_t header[] = {type, v.major, v.minor, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    out_.insert(out_.end(), header, header + sizeof header);
    out_.insert(out_.end(), fragment.begin(), fragment.begin() + static_cast<ptrdiff_t>(n));
  }

  // The version of the connection; TLS 1.0 while a server has not learnt it yet.
  ssl::ProtocolVersion recordVersion() const {
    return target_->version.major == 0 ? ssl::ProtocolVersion{3, 1} : target_->version;
  }
  ssl::crypto::Version version() const {
    return recordVersion().minor == 0 ? ssl::crypto::Version::Ssl30 : ssl::crypto::Version::Tls10;
  }
  ssl::crypto::Sender peerSender() const {
    return target_->role == ssl::Role::Client ? ssl::crypto::Sender::Server : ssl::crypto::Sender::Client;
  }

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  size_t length() { return size_t{byte()} << 8 | byte(); }
  std::span<const uint8_t> bytes(size_t n) {
    n = std::min(n, size_ - at_);
    const std::span<const uint8_t> out(data_ + at_, n);
    at_ += n;
    return out;
  }

  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
  size_t piece_;
  bool blockNext_ = false;
  VLT_SSL_CTX *target_ = nullptr;
  bool ended_ = false;
  bool armPending_ = false;
  ssl::crypto::RecordProtection write_;
  std::vector<uint8_t> out_;
  size_t sent_ = 0;
};

// One connection of the side under test: the handshake call until it stops answering would-block,
// then (when it completed) application data read and echoed until the stream ends or fails, then
// the close. True when the handshake completed.
inline bool playConnection(VLT_SSL_CTX *ctx, int (*call)(VLT_SSL_CTX *, intptr_t), PeerPlay &peer, size_t rounds) {
  auto waiting = [](int rc) { return rc == VLT_SSL_ERR_SOCKET_READ_WAIT || rc == VLT_SSL_ERR_SOCKET_WRITE_WAIT; };
  peer.connect(ctx);
  const intptr_t socket = reinterpret_cast<intptr_t>(&peer);
  int rc = VLT_SSL_ERR_SOCKET_READ_WAIT;
  for (size_t i = 0; i < rounds && waiting(rc); ++i) rc = call(ctx, socket);
  if (rc != 0) return false;
  unsigned char buffer[512];
  for (size_t i = 0; i < rounds; ++i) {
    int n = 0;
    rc = VLT_SSL_Read(ctx, buffer, &n, sizeof buffer);
    if (waiting(rc)) continue;
    if (rc != 0 || n == 0) break;
    if (n > static_cast<int>(sizeof buffer)) std::abort();
    VLT_SSL_Write(ctx, buffer, n);
  }
  rc = VLT_SSL_ERR_SOCKET_WRITE_WAIT;
  for (size_t i = 0; i < rounds && waiting(rc); ++i) rc = VLT_SSL_Close(ctx);
  return true;
}

}  // namespace omk::fuzz
