// Pairs that decode must encode again, and decode from that file to the same bytes.
#include <cstdlib>
#include <cstring>

#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"

namespace {

bool sameBin(const VLT_BIN &a, const VLT_BIN &b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.value, b.value, a.length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const unsigned char kPassword[] = "pw";
  VLT_BIN password{sizeof(kPassword) - 1, const_cast<unsigned char *>(kPassword)};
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
  return 0;
}
