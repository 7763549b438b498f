// A key that opens must open again, to the same bytes, after a password change. The first input
// byte chooses how many of the following bytes are the password.
#include <cstdlib>
#include <cstring>

#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const size_t passwordLength = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
  VLT_BIN password{static_cast<uint32_t>(passwordLength), const_cast<uint8_t *>(data + 1)};
  VLT_BIN key{static_cast<uint32_t>(size - 1 - passwordLength), const_cast<uint8_t *>(data + 1 + passwordLength)};

  VLT_PRIVATE_KEY opened{};
  if (VLT_PKCS8_DecodeEncPrivKeyInfo(&opened, &key, &password) == 0) {
    static const unsigned char kOther[] = "other password";
    VLT_BIN other{sizeof(kOther) - 1, const_cast<unsigned char *>(kOther)};
    omk::ScopedBin changed;
    if (VLT_PKCS8_ChangePassword(changed.get(), &key, &other, &password) != 0) std::abort();
    VLT_PRIVATE_KEY again{};
    if (VLT_PKCS8_DecodeEncPrivKeyInfo(&again, changed.get(), &other) != 0 ||
        again.privateKeyInfo.length != opened.privateKeyInfo.length ||
        std::memcmp(again.privateKeyInfo.value, opened.privateKeyInfo.value, opened.privateKeyInfo.length) != 0)
      std::abort();
    VLT_PrivateKey_Reset(&again);
  }
  VLT_PrivateKey_Reset(&opened);
  return 0;
}
