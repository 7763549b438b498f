/*
 * Computes SSL 3.0 secrets and handshake MACs by nesting hashes, through the shared digest
 * helpers. Both functions check lengths before hashing and wipe their intermediate digests. A hash
 * failure comes back as kCryptoLibFailed.
 */
#include "ssl3_kdf.h"

#include <algorithm>
#include <string>

#include "codes.h"
#include "digest.h"

namespace omk::ssl::crypto {
namespace {

constexpr size_t kMaxRounds = 26;  // "A" to "Z"

size_t padLength(int algorithm) { return algorithm == QC_HASH_MD5 ? 48 : 40; }

}  // namespace

int ssl3Generate(std::span<const uint8_t> secret, std::span<const uint8_t> seed, std::span<uint8_t> out) {
  // Rounds up to whole MD5 blocks: 104 bytes take 7 rounds, the last copying only 8 bytes. An
  // empty out runs no round and succeeds.
  const size_t rounds = (out.size() + 15) / 16;
  if (rounds > kMaxRounds) return codes::kInvalidInput;
  uint8_t sha[20];
  uint8_t md5[16];
  bool ok = true;
  for (size_t i = 0; ok && i < rounds; ++i) {
    const std::string letters(i + 1, static_cast<char>('A' + i));
    ok = digestOf(QC_HASH_SHA1, {textBytes(letters), secret, seed}, sha) &&
         digestOf(QC_HASH_MD5, {secret, std::span<const uint8_t>(sha)}, md5);
    if (ok) {
      const size_t take = std::min<size_t>(16, out.size() - 16 * i);
      std::copy_n(md5, take, out.begin() + 16 * i);
    }
  }
  QC_Memory_Wipe(sha, sizeof sha);
  QC_Memory_Wipe(md5, sizeof md5);
  // Earlier rounds may already have written to out, so a late failure clears all of it.
  if (!ok) {
    QC_Memory_Wipe(out.data(), out.size());
    return codes::kCryptoLibFailed;
  }
  return codes::kOk;
}

int ssl3HandshakeMac(const QC_HASH_STATE &running, std::string_view sender, std::span<const uint8_t> master,
                     std::span<uint8_t> out) {
  const int algorithm = running.algorithm;
  const size_t size = QC_Hash_Length(algorithm);
  if (size == 0 || out.size() != size) return codes::kInvalidInput;
  uint8_t pad1[48];
  uint8_t pad2[48];
  std::fill_n(pad1, sizeof pad1, uint8_t{0x36});
  std::fill_n(pad2, sizeof pad2, uint8_t{0x5C});
  const size_t pad = padLength(algorithm);
  uint8_t inner[QC_MAX_DIGEST_LENGTH];
  // Finishing a hash state ends it, so the work is done on a copy and the caller can go on hashing
  // messages into running.
  QC_HASH_STATE copy = running;
  bool ok = hashParts(copy, {textBytes(sender), master, std::span<const uint8_t>(pad1, pad)}) &&
            finishHash(copy, std::span<uint8_t>(inner, size)) &&
            digestOf(algorithm, {master, std::span<const uint8_t>(pad2, pad), std::span<const uint8_t>(inner, size)},
                     out);
  QC_Memory_Wipe(&copy, sizeof copy);
  QC_Memory_Wipe(inner, sizeof inner);
  return ok ? codes::kOk : codes::kCryptoLibFailed;
}

}  // namespace omk::ssl::crypto
