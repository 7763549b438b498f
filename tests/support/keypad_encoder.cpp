/*
 * Turns a password into a keypad text by searching the keypad's table backwards, and encrypts the
 * alphabet needed to read it. makeKeypadText draws random values and calls encodeKeypadText until
 * a shuffled alphabet suits the password. encodeKeypadText maps the characters through
 * scrambledFor and then calls encryptKeypadAlphabet, which takes its key from keypadKey. A
 * password that does not fit the alphabet gives nullopt, while a failure of the random source or
 * the cipher throws.
 */
#include "keypad_encoder.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace omk::test {
namespace {

// The keypad's table for codes 32 to 128 (codes below 32 map to themselves).
constexpr std::array<int, 97> kTable = {
    109, 90,  49,  39,  119, 34,  96,  32,  37,  121, 114, 48,  35,  97,  84,  81,  50,  106, 87,  56,
    47,  41,  110, 116, 82,  71,  125, 107, 36,  72,  43,  57,  128, 99,  88,  105, 44,  108, 113, 117,
    112, 91,  73,  38,  86,  65,  92,  58,  61,  69,  42,  89,  103, 102, 33,  53,  127, 75,  45,  60,
    55,  100, 74,  68,  62,  83,  46,  66,  122, 123, 115, 80,  111, 52,  101, 63,  59,  54,  51,  98,
    78,  93,  94,  104, 120, 77,  85,  64,  124, 79,  70,  126, 40,  67,  95,  118, 76};

// The scrambled character that names alphabet position `index`: a code 33 to 127 (a blank always
// stands for itself and 128 is not a character the text may carry).
std::optional<char> scrambledFor(std::size_t index) {
  // Code 33 has the entry 90, so '!' names position 90 - 32 = 58. Positions 77 and 44 have no
  // character: their entries, 109 and 76, belong to the codes 32 and 128, which the loop leaves
  // out.
  for (int code = 33; code <= 127; ++code) {
    if (kTable[static_cast<std::size_t>(code - 32)] - 32 == static_cast<int>(index)) return static_cast<char>(code);
  }
  return std::nullopt;
}

std::array<unsigned char, 32> keypadKey(const std::vector<uint8_t> &seed) {
  std::array<unsigned char, 32> key{};
  SHA256(seed.data(), seed.size(), key.data());
  // The hash of the seed above is the first round; these 255 make 256.
  for (int round = 1; round < 256; ++round) SHA256(key.data(), key.size(), key.data());
  return key;
}

std::vector<uint8_t> randomBytes(std::size_t n) {
  std::vector<uint8_t> bytes(n);
  if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) throw std::runtime_error("RAND_bytes");
  return bytes;
}

}  // namespace

std::string KeypadText::text() const {
  // The count tells where the scrambled part ends, since that part may itself contain '$' (code
  // 36).
  std::string out = "8$" + std::to_string(scrambled.size()) + "$" + scrambled;
  char hex[3];
  // The parts follow each other without separators, so a reader can split them only by the fixed
  // sizes of seed and IV.
  for (const auto *part : {&seed, &iv, &ciphertext}) {
    for (uint8_t b : *part) {
      std::snprintf(hex, sizeof hex, "%02X", b);
      out += hex;
    }
  }
  return out;
}

std::string printableAlphabet() {
  std::string alphabet;
  for (char c = 0x20; c < 0x7f; ++c) alphabet += c;
  return alphabet;
}

std::vector<uint8_t> encryptKeypadAlphabet(std::string_view alphabet, const std::vector<uint8_t> &seed,
                                           const std::vector<uint8_t> &iv) {
  const auto key = keypadKey(seed);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  // The padding adds 1 to 16 bytes, so 16 spare bytes are enough for any length.
  std::vector<uint8_t> out(alphabet.size() + 16);
  int n = 0, last = 0;
  // The chain stops at the first failure, and the context is freed on either path before the
  // throw. The cipher reads 16 bytes from iv without knowing the vector's size, so a shorter IV
  // must not be passed.
  const bool ok = ctx != nullptr && EVP_EncryptInit_ex(ctx, EVP_aria_256_cbc(), nullptr, key.data(), iv.data()) == 1 &&
                  EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char *>(alphabet.data()),
                                    static_cast<int>(alphabet.size())) == 1 &&
                  EVP_EncryptFinal_ex(ctx, out.data() + n, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("ARIA-256-CBC encryption failed");
  // For the 95 printable characters n is 80 and last is 16, which leaves 96 bytes.
  out.resize(static_cast<std::size_t>(n + last));
  return out;
}

std::optional<KeypadText> encodeKeypadText(std::string_view password, std::string_view alphabet,
                                           const std::vector<uint8_t> &seed, const std::vector<uint8_t> &iv) {
  KeypadText result;
  for (char c : password) {
    // A blank is not looked up, so it works with any alphabet and at any position.
    if (c == ' ') {
      result.scrambled += ' ';
      continue;
    }
    const std::size_t index = alphabet.find(c);
    if (index == std::string_view::npos) return std::nullopt;
    const auto scrambled = scrambledFor(index);
    if (!scrambled) return std::nullopt;
    result.scrambled += *scrambled;
  }
  result.seed = seed;
  result.iv = iv;
  result.ciphertext = encryptKeypadAlphabet(alphabet, seed, iv);
  return result;
}

KeypadText makeKeypadText(std::string_view password) {
  const auto shuffleSeed = randomBytes(4);
  // The last byte is widened before the shift, because 128 or more shifted by 24 does not fit a
  // signed int.
  std::mt19937 generator(static_cast<uint32_t>(shuffleSeed[0] | shuffleSeed[1] << 8 | shuffleSeed[2] << 16 |
                                               static_cast<uint32_t>(shuffleSeed[3]) << 24));
  std::string alphabet = printableAlphabet();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // A new order helps when a character fell on position 44 or 77. A character outside the
    // alphabet, such as a tab, fails in all 1000 attempts and ends in the exception.
    std::shuffle(alphabet.begin(), alphabet.end(), generator);
    if (auto text = encodeKeypadText(password, alphabet, randomBytes(32), randomBytes(16))) return *text;
  }
  throw std::runtime_error("password cannot be typed on the keypad");
}

}  // namespace omk::test
