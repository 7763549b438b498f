// The keypad's scramble table and the step that turns scrambled characters back into the typed
// ones through a decrypted alphabet.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "omk/secret.h"

namespace omk::keypad {

// Positions of the alphabet a scrambled character may name.
inline constexpr std::size_t kAlphabetSize = 95;

// Indexed by character code 0 to 128: codes below 32 map to themselves, 32 to 128 are permuted.
extern const std::array<int32_t, 129> kScrambleTable;

// Replaces each scrambled character, up to the first zero byte: a blank stays a blank; a byte of
// 0x80 or more, or one whose table entry names no alphabet position, becomes a zero byte (which
// ends the password there). The alphabet holds at least kAlphabetSize bytes.
void descramble(std::span<unsigned char> scrambled, std::span<const unsigned char> alphabet);

}  // namespace omk::keypad
