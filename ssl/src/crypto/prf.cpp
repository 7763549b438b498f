/*
 * Expands a secret into output of the requested length by xoring two HMAC streams, one keyed with
 * the first half of the secret under MD5, the other with the second half under SHA-1. Both passes
 * run over the same buffer, which therefore has to start as zeros.
 */
#include "prf.h"

#include <algorithm>

#include "codes.h"
#include "secret.h"

namespace omk::ssl::crypto {
namespace {

// P_hash(secret, label || seed) xor-ed into out.
bool xorPHash(int algorithm, std::span<const uint8_t> secret, std::string_view label, std::span<const uint8_t> seed,
              std::span<uint8_t> out) {
  QC_HMAC_STATE keyed;
  if (QC_HMAC_Init(&keyed, secret.data(), static_cast<uint32_t>(secret.size()), algorithm) != 0) return false;
  const uint32_t size = QC_Hash_Length(algorithm);
  uint8_t a[QC_MAX_DIGEST_LENGTH];  // A(i)
  uint8_t block[QC_MAX_DIGEST_LENGTH];
  bool ok = true;
  auto mac = [&](std::initializer_list<std::span<const uint8_t>> parts, uint8_t *into) {
    // Copying the keyed state lets every MAC start afresh without setting up the key again.
    QC_HMAC_STATE h = keyed;
    for (auto p : parts) {
      if (QC_HMAC_Update(&h, p.data(), static_cast<uint32_t>(p.size())) != 0) return false;
    }
    uint32_t n = size;
    return QC_HMAC_Final(&h, into, &n) == 0;
  };
  const std::span<const uint8_t> labelBytes(reinterpret_cast<const uint8_t *>(label.data()), label.size());
  ok = mac({labelBytes, seed}, a);  // A(1)
  for (size_t done = 0; ok && done < out.size();) {
    ok = mac({std::span<const uint8_t>(a, size), labelBytes, seed}, block);
    // The last block is cut to fit: 48 bytes take three MD5 blocks, but SHA-1 blocks of 20, 20 and
    // 8 used bytes.
    for (size_t i = 0; ok && i < size && done < out.size(); ++i) out[done++] ^= block[i];
    // A(i+1) overwrites A(i) in place, and is skipped once out is full.
    if (ok && done < out.size()) ok = mac({std::span<const uint8_t>(a, size)}, a);
  }
  QC_Memory_Wipe(&keyed, sizeof keyed);
  QC_Memory_Wipe(a, sizeof a);
  QC_Memory_Wipe(block, sizeof block);
  return ok;
}

}  // namespace

int tls1Prf(std::span<const uint8_t> secret, std::string_view label, std::span<const uint8_t> seed,
            std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  // The halves share the middle byte when the length is odd.
  const size_t half = (secret.size() + 1) / 2;
  // A 48-byte secret gives two separate halves of 24; 5 bytes give bytes 0 to 2 and 2 to 4.
  if (!xorPHash(QC_HASH_MD5, secret.first(half), label, seed, out) ||
      !xorPHash(QC_HASH_SHA1, secret.last(half), label, seed, out)) {
    QC_Memory_Wipe(out.data(), out.size());
    return codes::kCryptoLibFailed;
  }
  return codes::kOk;
}

}  // namespace omk::ssl::crypto
