/*
 * Recovers the keypad alphabet from its encrypted form. decryptAlphabet drives the work: deriveKey
 * stretches the seed into a key, ariaCbcDecrypt runs the toolkit cipher without touching the
 * padding, and decryptAlphabet then strips the padding itself. Output buffers are cleared first
 * and filled only on success, so a failed call leaves them empty. No state is kept between calls.
 */
#include "KeypadCipher.h"

#include <algorithm>

#include "VortaAcIO.h"
#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"

namespace omk::keypad {
namespace {

// Wipes the key however the call ends.
struct KeyGuard {
  std::array<uint8_t, kKeySize> key{};
  ~KeyGuard() { VLT_Memory_Wipe(key.data(), key.size()); }
};

// Part of the text format: with another count the derived key differs and existing texts no longer
// decrypt.
constexpr int kKeyRounds = 256;
// Far beyond any alphabet.
constexpr std::size_t kMaxCiphertext = std::size_t{1} << 20;

// A toolkit buffer that views bytes it does not own (the toolkit only reads it).
VLT_BIN viewOf(std::span<const uint8_t> bytes) {
  // The view holds no copy, so the bytes must outlive it.
  return VLT_BIN{static_cast<uint32_t>(bytes.size()), const_cast<uint8_t *>(bytes.data())};
}

}  // namespace

// The seed is used directly as the first hash input, which works because seed and key are both 32
// bytes. On failure key is wiped, so no half-derived value is left.
bool deriveKey(std::span<const uint8_t, kSeedSize> seed, std::array<uint8_t, kKeySize> &key) {
  std::copy(seed.begin(), seed.end(), key.begin());
  for (int round = 0; round < kKeyRounds; ++round) {
    omk::ScopedBin digest;
    const VLT_BIN in = viewOf(key);
    // The length test protects the fixed 32-byte copy below.
    if (VLT_CSP_Hash(digest.get(), &in, VLT_HASH_SHA256) != 0 || digest->length != kKeySize) {
      VLT_Memory_Wipe(key.data(), key.size());
      return false;
    }
    std::copy_n(digest->value, kKeySize, key.begin());
  }
  return true;
}

int ariaCbcDecrypt(std::span<const uint8_t, kKeySize> key, std::span<const uint8_t, kIvSize> iv,
                   std::span<const uint8_t> ciphertext, SecretBytes &plain) {
  plain.clear();
  // CBC without padding needs whole blocks: 40 bytes are refused, 48 pass. Zero bytes pass too,
  // and decryptAlphabet then rejects the empty result.
  if (ciphertext.size() % kBlockSize != 0 || ciphertext.size() > kMaxCiphertext) return kDecryptFailed;
  const VLT_BIN keyBin = viewOf(key);
  const VLT_BIN ivBin = viewOf(iv);
  const VLT_BIN in = viewOf(ciphertext);
  const VLT_CSP_PARAM param{VLT_SYM_MODE_CBC, &ivBin, VLT_SYM_PAD_NONE};
  omk::ScopedBin out;
  const int status = VLT_CSP_Decrypt(out.get(), &in, &keyBin, VLT_SYM_ARIA256, &param);
  // These two codes mean the cipher itself could not be used, so they are reported apart from a
  // failed decryption.
  if (status == VLT_ERR_PKI_PROVIDER || status == VLT_ERR_PKI_UNSUPPORTED_ALGORITHM) return kKeySetupFailed;
  if (status != 0) return kDecryptFailed;
  const auto bytes = out.bytes();
  plain.assign(bytes.begin(), bytes.end());
  return kDecryptOk;
}

int decryptAlphabet(std::span<const uint8_t, kSeedSize> seed, std::span<const uint8_t, kIvSize> iv,
                    std::span<const uint8_t> ciphertext, SecretBytes &alphabet) {
  alphabet.clear();
  KeyGuard guard;
  if (!deriveKey(seed, guard.key)) return kKeySetupFailed;
  SecretBytes plain;
  const int result = ariaCbcDecrypt(guard.key, iv, ciphertext, plain);
  if (result != kDecryptOk) return result;
  if (plain.empty()) return kDecryptFailed;
  // The last byte gives the number of bytes to drop: 112 decrypted bytes ending in 16 leave an
  // alphabet of 96. The emptiness test must come first, because back() on an empty buffer is
  // undefined.
  const unsigned padding = plain.back();
  if (padding == 0 || padding > kBlockSize) return kDecryptFailed;
  plain.resize(plain.size() - padding);
  alphabet = std::move(plain);
  return kDecryptOk;
}

}  // namespace omk::keypad
