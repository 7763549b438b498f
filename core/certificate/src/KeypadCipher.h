// The keypad's cipher: the alphabet of a type-8 secure text is encrypted with ARIA-256-CBC under a
// key made by hashing the text's seed 256 times with SHA-256.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "omk/secret.h"

namespace omk::keypad {

inline constexpr std::size_t kSeedSize = 32;
inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kBlockSize = 16;

// Results as getPassword reports them.
inline constexpr int kDecryptOk = 0;
inline constexpr int kKeySetupFailed = 1;
inline constexpr int kDecryptFailed = 2;

// SHA-256 applied 256 times, first to the seed, then to each digest.
bool deriveKey(std::span<const uint8_t, kSeedSize> seed, std::array<uint8_t, kKeySize> &key);

// ARIA-256-CBC decryption without padding removal: kDecryptOk, kKeySetupFailed or kDecryptFailed.
// plain receives as many bytes as the ciphertext has (a whole number of blocks).
int ariaCbcDecrypt(std::span<const uint8_t, kKeySize> key, std::span<const uint8_t, kIvSize> iv,
                    std::span<const uint8_t> ciphertext, SecretBytes &plain);

// Decrypts the alphabet and drops the padding the last byte names (1 to 16). Returns kDecryptOk,
// kKeySetupFailed or kDecryptFailed; the key never outlives the call.
int decryptAlphabet(std::span<const uint8_t, kSeedSize> seed, std::span<const uint8_t, kIvSize> iv,
                    std::span<const uint8_t> ciphertext, SecretBytes &alphabet);

}  // namespace omk::keypad
