// PKCS#8 encrypted private keys: opening with a password, password change, encryption.
#include "context.h"
#include "keys.h"
#include "pbe.h"

namespace vlt {
namespace {

// The spans point into the buffer given to parseEncryptedKey, so that buffer must outlive this
// struct.
struct EncryptedKey {
  der::Span element;    // the EncryptedPrivateKeyInfo structure itself
  der::Span trailing;   // bytes a key file carries after it
  PbeParams params;
  der::Span ciphertext;
};

// EncryptedPrivateKeyInfo ::= SEQUENCE { encryptionAlgorithm AlgorithmIdentifier,
//                                        encryptedData OCTET STRING }
int parseEncryptedKey(der::Span bytes, EncryptedKey &key) {
  if (bytes.empty()) return VLT_ERR_PKI_INVALID_ARGUMENT;
  der::Reader file(bytes), info;
  der::Span contents, algorithm, ignored;
  uint8_t tag = 0;
  if (!file.any(tag, contents, &key.element) || tag != der::kSequence) return VLT_ERR_PKI_BAD_ENCODING;
  // Bytes after the structure are kept rather than refused, so that VLT_PKCS8_ChangePassword can
  // write them back behind the new one.
  key.trailing = file.rest();
  info = der::Reader(contents);
  // parsePbe needs the AlgorithmIdentifier with its header, so the whole element is taken and its
  // bare contents are ignored. Inside the SEQUENCE nothing may follow the two fields.
  if (!info.expect(der::kSequence, ignored, &algorithm) || !info.expect(der::kOctetString, key.ciphertext) ||
      !info.done())
    return VLT_ERR_PKI_BAD_ENCODING;
  return parsePbe(algorithm, key.params);
}

// Decrypts; 0 only when the plaintext is one complete PrivateKeyInfo.
int openKey(const EncryptedKey &key, std::span<const uint8_t> password, Secret &plain, int32_t &algorithm) {
  // The cipher's block size. In CBC mode the IV is one block long, so under PBES2 an 8-byte IV
  // marks 3DES; SEED and AES use 16. A 40-byte ciphertext thus passes for 3DES (40 % 8 = 0) but
  // not for AES (40 % 16 = 8).
  const size_t block = key.params.scheme == PbeParams::Scheme::Pbes1Sha1TripleDes ||
                               (key.params.scheme == PbeParams::Scheme::Pbes2 && key.params.iv.size() == 8)
                           ? 8
                           : 16;
  // Tested before decrypting, so that a truncated file is reported as bad encoding and not as a
  // wrong password.
  if (key.ciphertext.empty() || key.ciphertext.size() % block != 0) return VLT_ERR_PKI_BAD_ENCODING;
  const int rc = pbeCrypt(key.params, password, false, key.ciphertext, plain);
  if (rc == VLT_ERR_PKI_DECRYPT) return VLT_ERR_PKI_BAD_PASSWORD;
  if (rc != 0) return rc;
  // Padding can come out right under a wrong password; the structure cannot.
  if (!isCompletePrivateKeyInfo(view(plain), algorithm)) return VLT_ERR_PKI_BAD_PASSWORD;
  return 0;
}

// The AlgorithmIdentifier is encoded from the same params that encrypted the key, so the salt, IV
// and iteration count in the result are those needed to open it. trailing goes after the SEQUENCE,
// not into it.
int sealKey(const PbeParams &params, std::span<const uint8_t> password, std::span<const uint8_t> plain,
            std::span<const uint8_t> trailing, VLT_BIN *out) {
  Secret ciphertext;
  if (int rc = pbeCrypt(params, password, true, plain, ciphertext); rc != 0) return rc;
  const Bytes algorithm = encodePbe(params);
  // The inner span refers to a temporary that lives until the end of this statement; splitting the
  // expression would leave it dangling.
  const Bytes info = der::sequence({der::span(algorithm), der::span(der::octetString(view(ciphertext)))});
  return setBin(out, der::span(der::concat({der::span(info), trailing})));
}

}  // namespace
}  // namespace vlt

using namespace vlt;

extern "C" {

int VLT_PKCS8_DecodeEncPrivKeyInfo(VLT_PRIVATE_KEY *key, const VLT_BIN *encryptedKey, const VLT_BIN *password) {
  return guarded([&]() -> int {
    if (key == nullptr || encryptedKey == nullptr || password == nullptr) return VLT_ERR_PKI_INVALID_ARGUMENT;
    EncryptedKey encrypted;
    if (int rc = parseEncryptedKey(view(encryptedKey), encrypted); rc != 0) return rc;
    Secret plain;
    int32_t algorithm = VLT_PKEY_OTHER;
    if (int rc = openKey(encrypted, view(password), plain, algorithm); rc != 0) return rc;
    // The algorithm is set after the key bytes have been stored, so it does not change when
    // storing them fails.
    if (int rc = setBin(&key->privateKeyInfo, view(plain)); rc != 0) return rc;
    key->algorithm = algorithm;
    return 0;
  });
}

int VLT_PKCS8_ChangePassword(VLT_BIN *out, const VLT_BIN *encryptedKey, const VLT_BIN *newPassword,
                             const VLT_BIN *oldPassword) {
  return guarded([&]() -> int {
    if (out == nullptr || encryptedKey == nullptr || newPassword == nullptr || oldPassword == nullptr)
      return VLT_ERR_PKI_INVALID_ARGUMENT;
    EncryptedKey encrypted;
    if (int rc = parseEncryptedKey(view(encryptedKey), encrypted); rc != 0) return rc;
    Secret plain;
    int32_t algorithm = VLT_PKEY_OTHER;
    // The old password has to open the key before anything is encrypted or written to out.
    if (int rc = openKey(encrypted, view(oldPassword), plain, algorithm); rc != 0) return rc;
    PbeParams params = encrypted.params;
    // The scheme, cipher, PRF and iteration count stay as the file had them; only the salt and IV
    // are new, so the new ciphertext does not reuse the old ones.
    if (int rc = refreshPbe(params); rc != 0) return rc;
    return sealKey(params, view(newPassword), view(plain), encrypted.trailing, out);
  });
}

int VLT_PKCS8_EncodeEncPrivKeyInfo(VLT_BIN *out, const VLT_BIN *privateKeyInfo, const VLT_BIN *password, int scheme,
                                   uint32_t iterations) {
  return guarded([&]() -> int {
    if (out == nullptr || privateKeyInfo == nullptr || password == nullptr) return VLT_ERR_PKI_INVALID_ARGUMENT;
    int32_t algorithm = VLT_PKEY_OTHER;
    // openKey reports any plaintext that is not one complete PrivateKeyInfo as a bad password, so
    // such input is refused here, before it is sealed into a file that could not be opened again.
    if (!isCompletePrivateKeyInfo(view(privateKeyInfo), algorithm)) return VLT_ERR_PKI_BAD_ENCODING;
    PbeParams params;
    if (int rc = defaultPbe(scheme, iterations, params); rc != 0) return rc;
    // A newly encrypted key has no trailing bytes.
    return sealKey(params, view(password), view(privateKeyInfo), {}, out);
  });
}

}  // extern "C"
