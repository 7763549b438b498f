// The running MD5 and SHA-1 over every handshake message of a connection. Reading a digest finishes
// a copy, so the hashes keep running.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "VortaAcCrypto.h"

namespace omk::ssl::crypto {

class HandshakeHash {
 public:
  HandshakeHash() { start(); }

  // Starts both hashes afresh (at the beginning of each connection).
  void start();
  // Adds a handshake message (header and body) to both hashes.
  void update(std::span<const uint8_t> bytes);
  // MD5 of everything added so far.
  std::array<uint8_t, 16> md5() const;
  // SHA-1 of everything added so far.
  std::array<uint8_t, 20> sha1() const;
  // The running states themselves, for computations that add more before finishing a copy.
  const QC_HASH_STATE &md5State() const { return md5_; }
  const QC_HASH_STATE &sha1State() const { return sha1_; }

 private:
  QC_HASH_STATE md5_{};
  QC_HASH_STATE sha1_{};
};

}  // namespace omk::ssl::crypto
