/*
 * Splits a type-8 payload text into scrambled characters, seed, IV and ciphertext. parseType8
 * reads the decimal count before the dollar sign, copies that many characters and sends the
 * remainder through decodeHex, then cuts the decoded bytes in fixed order. A false result can
 * leave the output partly filled, so it holds a whole payload only after true.
 */
#include "SecureText.h"

#include <algorithm>
#include <charconv>

#include "omk/bytes.h"
#include "VortaAcIO.h"

namespace omk::keypad {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decodeHex(std::string_view hex, SecretBytes &out) {
  if (hex.size() % 2 != 0) return false;
  out.assign(hex.size() / 2, 0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hexDigit(hex[2 * i]);
    const int low = hexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // Both digits are known to be valid here; "4f" gives 4 << 4 | 15 = 79.
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

// A decimal number made of digits only, nothing before or after.
bool parseDecimal(std::string_view text, std::size_t &value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

Type8Payload::~Type8Payload() {
  VLT_Memory_Wipe(scrambled.data(), scrambled.size());
  VLT_Memory_Wipe(seed.data(), seed.size());
  VLT_Memory_Wipe(iv.data(), iv.size());
}

bool parseType8(std::string_view payload, Type8Payload &out) {
  // The first "$" ends the count, later ones are data: in "3$a$b" followed by hexadecimal, n is 3
  // and the characters are "a$b".
  const std::size_t dollar = payload.find('$');
  if (dollar == std::string_view::npos) return false;
  std::size_t n = 0;
  if (!parseDecimal(payload.substr(0, dollar), n) || n >= kScrambledBufferSize) return false;
  const std::string_view rest = payload.substr(dollar + 1);
  if (rest.size() < n) return false;
  out.scrambled.fill(0);
  std::copy_n(rest.begin(), n, out.scrambled.begin());

  SecretBytes bytes;
  if (!decodeHex(rest.substr(n), bytes)) return false;
  ByteReader reader(std::span<const uint8_t>(bytes.data(), bytes.size()));
  // These are views, so their bytes are copied into out before the function ends.
  std::span<const uint8_t> seed, iv;
  if (!reader.bytes(kSeedSize, seed) || !reader.bytes(kIvSize, iv)) return false;
  std::copy(seed.begin(), seed.end(), out.seed.begin());
  std::copy(iv.begin(), iv.end(), out.iv.begin());
  const std::span<const uint8_t> ciphertext = reader.rest();
  out.ciphertext.assign(ciphertext.begin(), ciphertext.end());
  return true;
}

}  // namespace omk::keypad
