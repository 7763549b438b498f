// Key pairs of the generator: RSA keys (fresh or kept in a cache folder) and KCDSA-labelled ones.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "omk/fixture.h"

namespace omk::fixture {

struct PkeyFree {
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};

struct KeyPair {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey;  // null for a KCDSA-labelled key
  Bytes subjectPublicKeyInfo;
  Bytes privateKeyInfo;  // PrivateKeyInfo DER without attributes
};

// An RSA key of `bits`; with a cache folder it is read from <cache>/<name>-rsa<bits>.der, or
// generated and stored there first.
std::shared_ptr<KeyPair> rsaKey(int bits, const std::string &cacheFolder, const std::string &name);
// Random numbers under the KCDSA algorithm identifier: they look like a GPKI key but cannot sign.
std::shared_ptr<KeyPair> kcdsaKey();

Bytes randomBytes(size_t n);
Bytes sha256(const Bytes &data);

}  // namespace omk::fixture
