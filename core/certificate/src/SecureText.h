// The parts of a type-8 secure text's payload: "<n>$" + n scrambled characters + hexadecimal of
// seed, IV and the encrypted alphabet.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "KeypadCipher.h"
#include "omk/secret.h"

namespace omk::keypad {

// The scrambled characters sit in a buffer of this size; n is at most one less.
inline constexpr std::size_t kScrambledBufferSize = 1024;

struct Type8Payload {
  Type8Payload() = default;
  ~Type8Payload();
  Type8Payload(const Type8Payload &) = delete;
  Type8Payload &operator=(const Type8Payload &) = delete;

  std::array<unsigned char, kScrambledBufferSize> scrambled{};  // zero after the n characters
  std::array<uint8_t, kSeedSize> seed{};
  std::array<uint8_t, kIvSize> iv{};
  SecretBytes ciphertext;
};

// False when the payload is malformed: no "$" after n, n not decimal or 1024 or more, fewer than
// n characters, hexadecimal of odd length or with other characters, fewer than 48 bytes.
bool parseType8(std::string_view payload, Type8Payload &out);

}  // namespace omk::keypad
