// PKCS#12 files as the relay sends them, under the password "pw". Byte 0 chooses the mode:
//   0  the rest is a file as received;
//   1  the rest is a file whose MAC the harness recomputes (iteration count 1) before decoding, so
//      mutated files pass the integrity check and reach the safes, bags and pairing;
//   2  the rest is the SafeContents of a plain safe, packed into a file with a valid MAC.
// Pairs that decode must encode again and decode from that file to the same bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"
#include "pkcs12_pack.h"

namespace {

const char kPassword[] = "pw";

bool sameBin(const VLT_BIN &a, const VLT_BIN &b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.value, b.value, a.length) == 0);
}

void decodeAndRoundTrip(const uint8_t *data, size_t size) {
  VLT_BIN password{sizeof(kPassword) - 1, reinterpret_cast<unsigned char *>(const_cast<char *>(kPassword))};
  VLT_BIN pfx{static_cast<uint32_t>(size), const_cast<uint8_t *>(data)};
  PFXBag *first = VLT_PFXBag_New();
  int count = 0;
  if (VLT_PKCS12_DecodePFXEx(&count, 0, 0, 0, 0, 0, &pfx, &password, first) == 0) {
    omk::ScopedBin again;
    if (count < 1 || VLT_PKCS12_EncodePFXEx(again.get(), VLT_PKCS12_PBES2_AES256, 0, 0, 0, 0, 0, &password, first) != 0)
      std::abort();
    PFXBag *second = VLT_PFXBag_New();
    int secondCount = 0;
    if (VLT_PKCS12_DecodePFXEx(&secondCount, 0, 0, 0, 0, 0, again.get(), &password, second) != 0 || secondCount != count)
      std::abort();
    for (const PFXBag *a = first, *b = second; a != nullptr; a = a->next, b = b->next)
      if (b == nullptr || !sameBin(a->privateKey, b->privateKey) || !sameBin(a->certificate, b->certificate))
        std::abort();
    VLT_PFXBag_Free(second);
  }
  VLT_PFXBag_Free(first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0:
      decodeAndRoundTrip(data + 1, size - 1);
      break;
    case 1: {
      const std::vector<uint8_t> file = omk::fuzz::remac(data + 1, size - 1, kPassword, 2);
      if (!file.empty()) decodeAndRoundTrip(file.data(), file.size());
      break;
    }
    default: {
      const std::vector<uint8_t> file = omk::fuzz::packSafeContents(data + 1, size - 1, kPassword, 2);
      if (!file.empty()) decodeAndRoundTrip(file.data(), file.size());
      break;
    }
  }
  return 0;
}
