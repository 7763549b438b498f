// Whatever decodes must encode back to a text that decodes to the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "VortaAcIO.h"
#include "omk/vlt_bin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);  // cut at the first NUL below

  omk::ScopedBin decoded;
  if (VLT_Base64ToBin(text.c_str(), decoded.get()) == 0) {
    omk::VltText again;
    if (VLT_BinToBase64(decoded.get(), again.out()) != 0) std::abort();
    omk::ScopedBin twice;
    // The bytes are compared, not the texts, since one value can have several Base64 spellings.
    // Lengths go first, so memcmp stays within both buffers.
    if (VLT_Base64ToBin(again.get(), twice.get()) != 0 || twice->length != decoded->length ||
        (decoded->length != 0 && std::memcmp(twice->value, decoded->value, decoded->length) != 0)) {
      std::abort();
    }
  }

  unsigned char *bytes = nullptr;
  uint32_t length = 0;
  if (VLT_HexToBin(text.c_str(), &bytes, &length) == 0) {
    omk::VltText hex;
    // Two digits a byte: 3 decoded bytes must give 6 characters.
    if (VLT_BinToHex(bytes, length, hex.out()) != 0 || hex.view().size() != 2 * static_cast<size_t>(length)) {
      std::abort();
    }
    // A raw pointer with no owner, unlike the ScopedBin and VltText results.
    VLT_free(bytes);
  }

  omk::VltText ansi;
  // Gets the full size, so bytes after a NUL are passed too, unlike with c_str() above.
  if (VLT_DecodeUTF8(text.data(), static_cast<uint32_t>(text.size()), ansi.out()) == 0) {
    omk::VltText utf8;
    uint32_t n = 0;
    if (VLT_EncodeUTF8(ansi.get(), utf8.out(), &n) != 0 || utf8.view() != ansi.view()) std::abort();
  }
  return 0;
}
