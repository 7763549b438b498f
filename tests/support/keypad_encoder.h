// Builds keypad secure texts the way the on-screen keypad does, so tests need no hand-made hex:
// each typed character is replaced by the scrambled character whose table entry names the
// character's position in a shuffled alphabet, and the alphabet is sent encrypted with
// ARIA-256-CBC (PKCS#7 padding) under SHA-256 applied 256 times to a random seed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace omk::test {

struct KeypadText {
  std::string scrambled;
  std::vector<uint8_t> seed;        // 32 bytes
  std::vector<uint8_t> iv;          // 16 bytes
  std::vector<uint8_t> ciphertext;  // the encrypted alphabet

  // "8$" + n + "$" + scrambled + upper-case hexadecimal of seed, IV and ciphertext.
  std::string text() const;
};

// The 95 printable ASCII characters, blank included, in code order.
std::string printableAlphabet();

// Encodes `password` with the given alphabet, seed and IV. Empty when a character of the password
// is not in the alphabet or sits at a position no scrambled character can name.
std::optional<KeypadText> encodeKeypadText(std::string_view password, std::string_view alphabet,
                                           const std::vector<uint8_t> &seed,
                                           const std::vector<uint8_t> &iv);

// The same with a random seed and IV and a freshly shuffled printable alphabet in which every
// character of the password can be typed.
KeypadText makeKeypadText(std::string_view password);

// Encrypts any bytes as the keypad encrypts its alphabet (for texts whose alphabet is damaged).
std::vector<uint8_t> encryptKeypadAlphabet(std::string_view alphabet, const std::vector<uint8_t> &seed,
                                           const std::vector<uint8_t> &iv);

}  // namespace omk::test
