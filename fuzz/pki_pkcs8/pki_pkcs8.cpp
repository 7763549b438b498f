// PKCS#8 keys as key files carry them. Byte 0 chooses the mode:
//   bit 7 clear: bits 0-3 are the password length; then the password and an encrypted key, which
//     must open again, to the same bytes, after a password change;
//   bit 7 set: bits 0-1 pick a scheme; the rest is a plaintext that is encrypted under a known
//     password and opened again, so the checks of the decrypted PrivateKeyInfo are fuzzed (mutated
//     ciphertext only ever decrypts to noise). What opens is the plaintext's DER structure.
#include <cstdlib>
#include <cstring>

#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"

namespace {

const unsigned char kPassword[] = "pw";
const unsigned char kOther[] = "other password";

void reopen(const VLT_BIN &key, const VLT_BIN &password) {
  VLT_PRIVATE_KEY opened{};
  if (VLT_PKCS8_DecodeEncPrivKeyInfo(&opened, &key, &password) == 0) {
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
}

void sealAndOpen(int scheme, const uint8_t *plain, size_t size) {
  VLT_BIN password{sizeof(kPassword) - 1, const_cast<unsigned char *>(kPassword)};
  VLT_BIN info{static_cast<uint32_t>(size), const_cast<uint8_t *>(plain)};
  omk::ScopedBin sealed;
  if (VLT_PKCS8_EncodeEncPrivKeyInfo(sealed.get(), &info, &password, scheme, 1) != 0) return;
  VLT_PRIVATE_KEY opened{};
  if (VLT_PKCS8_DecodeEncPrivKeyInfo(&opened, sealed.get(), &password) == 0) {
    if (opened.privateKeyInfo.length > size ||
        std::memcmp(opened.privateKeyInfo.value, plain, opened.privateKeyInfo.length) != 0)
      std::abort();
    reopen(*sealed.get(), password);
  }
  VLT_PrivateKey_Reset(&opened);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 0x80) {
    static const int kSchemes[] = {VLT_PKCS8_SEED_CBC_WITH_SHA1, VLT_PKCS8_PBES2_SEED, VLT_PKCS8_PBES2_AES256_SHA256,
                                   VLT_PKCS8_PBES1_3DES};
    sealAndOpen(kSchemes[data[0] & 3], data + 1, size - 1);
    return 0;
  }
  const size_t passwordLength = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
  VLT_BIN password{static_cast<uint32_t>(passwordLength), const_cast<uint8_t *>(data + 1)};
  VLT_BIN key{static_cast<uint32_t>(size - 1 - passwordLength), const_cast<uint8_t *>(data + 1 + passwordLength)};
  reopen(key, password);
  return 0;
}
