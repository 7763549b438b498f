// Base64 with the standard alphabet and "=" padding. Decoding skips line breaks and blanks (PEM
// bodies carry them) and refuses anything else that is not part of the alphabet.
#include <array>
#include <cstdint>
#include <string_view>

#include "VortaAcIO.h"
#include "guard.h"
#include "omk/secret.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int8_t kInvalid = -1, kBlank = -2;

// The value of each character: its sextet, kBlank for line breaks and blanks (skipped), kInvalid.
constexpr std::array<int8_t, 256> kSextets = [] {
  std::array<int8_t, 256> table{};
  table.fill(kInvalid);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  for (char blank : {' ', '\t', '\r', '\n'}) table[static_cast<unsigned char>(blank)] = kBlank;
  return table;
}();

}  // namespace

extern "C" {

int VLT_BinToBase64(const VLT_BIN *bin, char **text) {
  return vlt::io::guarded([&]() -> int {
    if (bin == nullptr || text == nullptr || (bin->value == nullptr && bin->length != 0)) {
      return VLT_ERR_IO_INVALID_ARGUMENT;
    }
    const size_t n = bin->length;
    const size_t size = (n + 2) / 3 * 4 + 1;
    auto *out = static_cast<char *>(VLT_malloc(size));
    if (out == nullptr) return VLT_ERR_IO_NO_MEMORY;
    const unsigned char *p = bin->value;
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
      const size_t left = n - i;
      const uint32_t v = uint32_t{p[i]} << 16 | (left > 1 ? uint32_t{p[i + 1]} << 8 : 0) | (left > 2 ? p[i + 2] : 0);
      out[o++] = kAlphabet[v >> 18 & 0x3F];
      out[o++] = kAlphabet[v >> 12 & 0x3F];
      out[o++] = left > 1 ? kAlphabet[v >> 6 & 0x3F] : '=';
      out[o++] = left > 2 ? kAlphabet[v & 0x3F] : '=';
    }
    out[o] = '\0';
    *text = out;
    return 0;
  });
}

int VLT_Base64ToBin(const char *text, VLT_BIN *bin) {
  return vlt::io::guarded([&]() -> int {
    if (text == nullptr || bin == nullptr) return VLT_ERR_IO_INVALID_ARGUMENT;
    const std::string_view all(text);
    // The digits are the characters that are not blanks; the last two of them may be "=".
    size_t digits = 0;
    char last = 0, beforeLast = 0;
    for (char c : all) {
      if (kSextets[static_cast<unsigned char>(c)] == kBlank) continue;
      ++digits;
      beforeLast = last;
      last = c;
    }
    if (digits % 4 != 0) return VLT_ERR_IO_BAD_BASE64;
    const size_t pad = last != '=' ? 0 : beforeLast != '=' ? 1 : 2;
    const size_t body = digits - pad;
    if (digits / 4 * 3 > UINT32_MAX) return VLT_ERR_IO_TOO_LONG;

    // The decoded bytes may be key material: wiped on every way out, a refused text included.
    omk::SecretBytes bytes(body * 6 / 8);
    size_t taken = 0, out = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; taken < body; ++i) {
      const int v = kSextets[static_cast<unsigned char>(all[i])];
      if (v == kBlank) continue;
      if (v < 0) return VLT_ERR_IO_BAD_BASE64;
      ++taken;
      acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes[out++] = static_cast<uint8_t>(acc >> bits & 0xFF);
      }
    }
    return VLT_BIN_Set(bin, bytes.data(), static_cast<uint32_t>(bytes.size()));
  });
}

}  // extern "C"
