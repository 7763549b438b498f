// Key pairs of the generator: RSA keys (fresh or kept in a cache folder) and KCDSA-labelled ones.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "omk/fixture.h"
#include "omk/owner.h"

namespace omk::fixture {


struct KeyPair {
  omk::Owner<EVP_PKEY, EVP_PKEY_free> pkey;  // null for a KCDSA-labelled key
  Bytes subjectPublicKeyInfo;
  Bytes privateKeyInfo;  // PrivateKeyInfo DER without attributes
};

// An RSA key of `bits`; with a cache folder it is read from <cache>/<name>-rsa<bits>.der, or
// generated and stored there first.
std::shared_ptr<KeyPair> rsaKey(int bits, const std::string &cacheFolder, const std::string &name);
// Random numbers under the KCDSA algorithm identifier: they look like a GPKI key but cannot sign.
std::shared_ptr<KeyPair> kcdsaKey();

// The DER of an OpenSSL object through its i2d function; what names it in the error.
template <typename T, typename Encoder>
Bytes derOf(T *object, Encoder i2d, const char *what) {
  unsigned char *der = nullptr;
  const int n = i2d(object, &der);
  if (n <= 0) throw std::runtime_error(std::string("cannot encode ") + what);
  Bytes out(der, der + n);
  OPENSSL_clear_free(der, static_cast<size_t>(n));
  return out;
}

Bytes randomBytes(size_t n);
Bytes sha256(const Bytes &data);

}  // namespace omk::fixture
