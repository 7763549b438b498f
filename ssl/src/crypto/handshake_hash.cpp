/*
 * Keeps an MD5 and a SHA-1 state in step over the same handshake bytes, so both digests can be
 * read midway.
 */
#include "handshake_hash.h"

#include "digest.h"

namespace omk::ssl::crypto {

void HandshakeHash::start() {
  QC_Hash_Init(&md5_, QC_HASH_MD5);
  QC_Hash_Init(&sha1_, QC_HASH_SHA1);
}

void HandshakeHash::update(std::span<const uint8_t> bytes) {
  hashParts(md5_, {bytes});
  hashParts(sha1_, {bytes});
}

std::array<uint8_t, 16> HandshakeHash::md5() const {
  std::array<uint8_t, 16> out{};
  // Finishing alters a state, and md5_ must still accept later messages.
  QC_HASH_STATE copy = md5_;
  finishHash(copy, out);
  return out;
}

std::array<uint8_t, 20> HandshakeHash::sha1() const {
  std::array<uint8_t, 20> out{};
  QC_HASH_STATE copy = sha1_;
  finishHash(copy, out);
  return out;
}

}  // namespace omk::ssl::crypto
