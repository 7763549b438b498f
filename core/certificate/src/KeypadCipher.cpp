#include "KeypadCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "VortaAcIO.h"

namespace omk::keypad {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
  void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
};
struct MdFree {
  void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};

// Wipes the key however the call ends.
struct KeyGuard {
  std::array<uint8_t, kKeySize> key{};
  ~KeyGuard() { VLT_Memory_Wipe(key.data(), key.size()); }
};

constexpr int kKeyRounds = 256;
// Far beyond any alphabet; keeps lengths within the int the cipher calls take.
constexpr std::size_t kMaxCiphertext = std::size_t{1} << 20;

}  // namespace

bool deriveKey(std::span<const uint8_t, kSeedSize> seed, std::array<uint8_t, kKeySize> &key) {
  std::unique_ptr<EVP_MD, MdFree> sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  if (!sha256) return false;
  std::copy(seed.begin(), seed.end(), key.begin());
  for (int round = 0; round < kKeyRounds; ++round) {
    unsigned int length = 0;
    if (EVP_Digest(key.data(), key.size(), key.data(), &length, sha256.get(), nullptr) != 1 ||
        length != kKeySize) {
      VLT_Memory_Wipe(key.data(), key.size());
      return false;
    }
  }
  return true;
}

int ariaCbcDecrypt(std::span<const uint8_t, kKeySize> key, std::span<const uint8_t, kIvSize> iv,
                    std::span<const uint8_t> ciphertext, SecretBytes &plain) {
  plain.clear();
  std::unique_ptr<EVP_CIPHER, CipherFree> aria(EVP_CIPHER_fetch(nullptr, "ARIA-256-CBC", nullptr));
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!aria || !ctx || EVP_DecryptInit_ex2(ctx.get(), aria.get(), key.data(), iv.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return kKeySetupFailed;
  }
  if (ciphertext.size() % kBlockSize != 0 || ciphertext.size() > kMaxCiphertext) return kDecryptFailed;
  plain.resize(ciphertext.size() + kBlockSize);
  int written = 0;
  int last = 0;
  if (EVP_DecryptUpdate(ctx.get(), plain.data(), &written, ciphertext.data(), static_cast<int>(ciphertext.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &last) != 1) {
    plain.clear();
    return kDecryptFailed;
  }
  plain.resize(static_cast<std::size_t>(written + last));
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
  const unsigned padding = plain.back();
  if (padding == 0 || padding > kBlockSize) return kDecryptFailed;
  plain.resize(plain.size() - padding);
  alphabet = std::move(plain);
  return kDecryptOk;
}

}  // namespace omk::keypad
