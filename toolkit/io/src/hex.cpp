// Hexadecimal texts: upper-case digits out, either case in.
#include <cstring>

#include "VortaAcIO.h"

namespace {

// Converts bytes to hexadecimal text and back, handing each non-empty result over in a VLT_malloc
// buffer that the caller releases with VLT_free. The caller's outputs are written only on success.
// Decoding uses the digit lookup twice, first to validate the text and then to combine digit
// pairs.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

extern "C" {

int VLT_BinToHex(const unsigned char *bytes, uint32_t length, char **text) {
  if (text == nullptr || (bytes == nullptr && length != 0)) return VLT_ERR_IO_INVALID_ARGUMENT;
  static const char kDigits[] = "0123456789ABCDEF";
  // Widened before doubling: in 32 bits a length of 0x80000000 would wrap to 0 and leave room for
  // the terminator alone.
  const size_t size = static_cast<size_t>(length) * 2 + 1;
  auto *out = static_cast<char *>(VLT_malloc(size));
  if (out == nullptr) return VLT_ERR_IO_NO_MEMORY;
  for (uint32_t i = 0; i < length; ++i) {
    out[2 * static_cast<size_t>(i)] = kDigits[bytes[i] >> 4];
    out[2 * static_cast<size_t>(i) + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[size - 1] = '\0';
  *text = out;
  return 0;
}

int VLT_HexToBin(const char *text, unsigned char **bytes, uint32_t *length) {
  if (text == nullptr || bytes == nullptr || length == nullptr) return VLT_ERR_IO_INVALID_ARGUMENT;
  const size_t n = std::strlen(text);
  if (n % 2 != 0) return VLT_ERR_IO_BAD_HEX;
  if (n / 2 > UINT32_MAX) return VLT_ERR_IO_TOO_LONG;
  // The whole text is checked before anything is decoded, so a refused text never leaves part of
  // a key in released memory.
  for (size_t i = 0; i < n; ++i) {
    if (digitValue(text[i]) < 0) return VLT_ERR_IO_BAD_HEX;
  }
  // An empty text succeeds with a null pointer and length 0.
  unsigned char *out = nullptr;
  if (n != 0) {
    out = static_cast<unsigned char *>(VLT_malloc(n / 2));
    if (out == nullptr) return VLT_ERR_IO_NO_MEMORY;
  }
  for (size_t i = 0; i < n / 2; ++i) {
    // The first digit is the high half: "3a" gives 3 << 4 | 10 = 0x3A. The check above rules out
    // -1 here.
    out[i] = static_cast<unsigned char>(digitValue(text[2 * i]) << 4 | digitValue(text[2 * i + 1]));
  }
  *bytes = out;
  *length = static_cast<uint32_t>(n / 2);
  return 0;
}

}  // extern "C"
