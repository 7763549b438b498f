// Owners for OpenSSL objects and for secret bytes, and the copy of results into caller buffers.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "VortaAcIO.h"
#include "omk/owner.h"
#include "omk/secret.h"

namespace vlt {

using omk::Owner;

using BioPtr = Owner<BIO, BIO_free_all>;
using X509Ptr = Owner<X509, X509_free>;
using X509SigPtr = Owner<X509_SIG, X509_SIG_free>;
using X509StorePtr = Owner<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = Owner<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509PubkeyPtr = Owner<X509_PUBKEY, X509_PUBKEY_free>;
using X509NamePtr = Owner<X509_NAME, X509_NAME_free>;
using PkeyPtr = Owner<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdPtr = Owner<EVP_MD, EVP_MD_free>;
using CipherPtr = Owner<EVP_CIPHER, EVP_CIPHER_free>;
using CipherCtxPtr = Owner<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using KdfPtr = Owner<EVP_KDF, EVP_KDF_free>;
using KdfCtxPtr = Owner<EVP_KDF_CTX, EVP_KDF_CTX_free>;
using P8InfoPtr = Owner<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using Pkcs7Ptr = Owner<PKCS7, PKCS7_free>;
using Pkcs12Ptr = Owner<PKCS12, PKCS12_free>;
using Asn1StringPtr = Owner<ASN1_STRING, ASN1_STRING_free>;

inline void freeSafebags(STACK_OF(PKCS12_SAFEBAG) *s) { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); }
inline void freePkcs7s(STACK_OF(PKCS7) *s) { sk_PKCS7_pop_free(s, PKCS7_free); }
inline void freeX509s(STACK_OF(X509) *s) { sk_X509_pop_free(s, X509_free); }
inline void freeOpensslText(char *s) { OPENSSL_free(s); }
inline void freeUtf8(unsigned char *s) { OPENSSL_free(s); }
using SafebagsPtr = Owner<STACK_OF(PKCS12_SAFEBAG), freeSafebags>;
using Pkcs7sPtr = Owner<STACK_OF(PKCS7), freePkcs7s>;
using X509sPtr = Owner<STACK_OF(X509), freeX509s>;
using Utf8Ptr = Owner<unsigned char, freeUtf8>;

using Bytes = std::vector<uint8_t>;
// Keys, passwords and decrypted keys: wiped before their memory is released.
using Secret = omk::SecretBytes;

inline std::span<const uint8_t> view(const VLT_BIN *bin) {
  if (bin == nullptr || bin->value == nullptr) return {};
  return {bin->value, bin->length};
}
inline std::span<const uint8_t> view(const Secret &s) { return {s.data(), s.size()}; }
inline std::span<const uint8_t> view(const Bytes &s) { return {s.data(), s.size()}; }

// Copies bytes into a caller's buffer (its earlier bytes released); a toolkit code on failure.
int setBin(VLT_BIN *out, std::span<const uint8_t> bytes);

// The DER of an OpenSSL object through its i2d function; false when it cannot be encoded.
template <typename T, typename Encoder>
bool encodeDer(const T *object, Encoder i2d, Bytes &out) {
  unsigned char *der = nullptr;
  const int n = i2d(object, &der);
  if (n <= 0) return false;
  const Utf8Ptr owned(der);
  out.assign(der, der + n);
  return true;
}

}  // namespace vlt
