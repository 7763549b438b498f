// PKCS#12 files the fuzz targets make from fuzzed bytes, with a valid MAC under a known password, so
// what lies behind the integrity check is fuzzed too.
#pragma once

#include <openssl/pkcs12.h>

#include <cstdint>
#include <vector>

namespace omk::fuzz {

// The file's DER again with a fresh MAC (SHA-256, one iteration) under password; empty when OpenSSL
// cannot read or write it. Takes p12.
inline std::vector<uint8_t> withMac(PKCS12 *p12, const char *password, int passwordLength) {
  std::vector<uint8_t> out;
  if (p12 != nullptr && PKCS12_set_mac(p12, password, passwordLength, nullptr, 0, 1, EVP_sha256()) == 1) {
    unsigned char *der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
  }
  PKCS12_free(p12);
  return out;
}

// A received file with its MAC made valid.
inline std::vector<uint8_t> remac(const uint8_t *data, size_t size, const char *password, int passwordLength) {
  const unsigned char *p = data;
  return withMac(d2i_PKCS12(nullptr, &p, static_cast<long>(size)), password, passwordLength);
}

// A file whose one plain safe holds data as its SafeContents.
inline std::vector<uint8_t> packSafeContents(const uint8_t *data, size_t size, const char *password,
                                             int passwordLength) {
  STACK_OF(PKCS7) *safes = sk_PKCS7_new_null();
  PKCS7 *safe = PKCS7_new();
  PKCS12 *p12 = nullptr;
  if (safes != nullptr && safe != nullptr && PKCS7_set_type(safe, NID_pkcs7_data) == 1 &&
      ASN1_OCTET_STRING_set(safe->d.data, data, static_cast<int>(size)) == 1 && sk_PKCS7_push(safes, safe) > 0) {
    safe = nullptr;
    p12 = PKCS12_add_safes(safes, NID_pkcs7_data);
  }
  PKCS7_free(safe);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  return withMac(p12, password, passwordLength);
}

}  // namespace omk::fuzz
