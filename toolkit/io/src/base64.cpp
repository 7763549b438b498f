// Base64 with the standard alphabet and "=" padding. Decoding skips line breaks and blanks (PEM
// bodies carry them) and refuses anything else that is not part of the alphabet.
#include <cstring>
#include <string>

#include "VortaAcIO.h"
#include "guard.h"
#include "omk/secret.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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
    std::string digits;
    digits.reserve(std::strlen(text));
    for (const char *c = text; *c != '\0'; ++c) {
      if (!isBlank(*c)) digits.push_back(*c);
    }
    if (digits.size() % 4 != 0) return VLT_ERR_IO_BAD_BASE64;
    // Padding: at most two "=", only at the very end.
    size_t pad = 0;
    while (pad < 2 && pad < digits.size() && digits[digits.size() - 1 - pad] == '=') ++pad;
    const size_t body = digits.size() - pad;
    if (digits.size() / 4 * 3 > UINT32_MAX) return VLT_ERR_IO_TOO_LONG;

    // The decoded bytes may be key material: wiped on every way out, a refused text included.
    omk::SecretBytes bytes;
    bytes.reserve(digits.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < body; ++i) {
      const int v = sextet(digits[i]);
      if (v < 0) return VLT_ERR_IO_BAD_BASE64;
      acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes.push_back(static_cast<uint8_t>(acc >> bits & 0xFF));
      }
    }
    return VLT_BIN_Set(bin, bytes.data(), static_cast<uint32_t>(bytes.size()));
  });
}

}  // extern "C"
