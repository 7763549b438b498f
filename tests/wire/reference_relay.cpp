/*
 * Opens and builds sealed texts of three fields joined by semicolons, using plain OpenSSL calls,
 * so tests have a second implementation to compare with. referenceOpen splits the text, recovers
 * the session key with the RSA private key, decrypts the payload under it and recomputes the
 * check. The session key and key field it returns are what referenceSeal takes to build a
 * response. The EXPECT checks are non-fatal, so a function still returns a value after one fails.
 */
#include "reference_relay.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "omk/owner.h"

namespace omk::test {
namespace {

using PkeyPtr = omk::Owner<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = omk::Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using CipherCtxPtr = omk::Owner<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using X509Ptr = omk::Owner<X509, X509_free>;

// EVP_DecodeBlock counts three bytes for every four characters and decodes padding as zero bytes,
// so one byte is dropped per trailing '='. "TQ==" decodes to three bytes, and two are popped to
// leave one.
std::vector<uint8_t> unbase64(const std::string &text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                                static_cast<int>(text.size()));
  EXPECT_GE(n, 0) << "not Base64: " << text;
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) out.pop_back();
  return out;
}

// The key must hold 16 bytes, because the cipher reads that many from it twice, as key and as IV.
// OpenSSL's default padding stays on, so 16 bytes encrypt to 32, which the 16 spare bytes allow
// for.
std::vector<uint8_t> aes(bool encrypt, const std::vector<uint8_t> &key, const std::vector<uint8_t> &in) {
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  std::vector<uint8_t> out(in.size() + 16);
  int n = 0, tail = 0;
  const bool ok = EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), key.data(), encrypt ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
                  EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) == 1;
  EXPECT_TRUE(ok) << "AES-128-CBC " << (encrypt ? "encryption" : "decryption") << " failed";
  out.resize(ok ? static_cast<size_t>(n + tail) : 0);
  return out;
}

// An empty field in the middle is kept, but getline yields nothing after a final semicolon: "a;;b"
// gives three parts and "a;b;" only two.
std::vector<std::string> split(const std::string &text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ';');) parts.push_back(part);
  return parts;
}

}  // namespace

std::string readText(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64(const std::vector<uint8_t> &bytes) {
  // The extra character is for the terminating NUL that EVP_EncodeBlock writes; the resize below
  // cuts it off. A 32-byte digest needs 4 * 11 + 1 = 45 characters here and ends as 44.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<uint8_t> sha256(const std::vector<uint8_t> &bytes) {
  std::vector<uint8_t> digest(32);
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &n, EVP_sha256(), nullptr);
  return digest;
}

std::vector<uint8_t> certificateDer(const std::string &pemFile) {
  FILE *f = std::fopen(pemFile.c_str(), "r");
  EXPECT_NE(f, nullptr) << pemFile;
  if (f == nullptr) return {};
  X509Ptr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  unsigned char *der = nullptr;
  // With der null, i2d_X509 allocates the buffer itself, so it is copied out and released with
  // OPENSSL_free.
  const int n = cert ? i2d_X509(cert.get(), &der) : -1;
  if (n <= 0) return {};
  std::vector<uint8_t> out(der, der + n);
  OPENSSL_free(der);
  return out;
}

ReferenceRequest referenceOpen(const std::string &sealed, const std::string &keyFile) {
  ReferenceRequest request;
  const std::vector<std::string> parts = split(sealed);
  EXPECT_EQ(parts.size(), 3u) << sealed;
  if (parts.size() != 3) return request;
  // Kept in its Base64 form, since referenceSeal writes the field back unchanged.
  request.keyField = parts[0];

  FILE *f = std::fopen(keyFile.c_str(), "r");
  EXPECT_NE(f, nullptr) << keyFile;
  if (f == nullptr) return request;
  PkeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  const std::vector<uint8_t> encryptedKey = unbase64(parts[0]);
  // Room for a modulus of up to 4096 bits. n passes this capacity in and comes back as the length
  // of the decrypted key, to which the vector is then cut.
  std::vector<uint8_t> sessionKey(512);
  size_t n = sessionKey.size();
  const bool decrypted = ctx && EVP_PKEY_decrypt_init(ctx.get()) == 1 &&
                         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                         EVP_PKEY_decrypt(ctx.get(), sessionKey.data(), &n, encryptedKey.data(), encryptedKey.size()) == 1;
  EXPECT_TRUE(decrypted) << "the key field does not decrypt";
  if (!decrypted) return request;
  sessionKey.resize(n);
  EXPECT_EQ(sessionKey.size(), 16u);
  request.sessionKey = sessionKey;
  request.plain = aes(false, sessionKey, unbase64(parts[1]));
  // The check covers the plaintext, not the ciphertext. A mismatch is only reported in the flag,
  // so the caller decides whether it fails the test.
  request.checkMatches = base64(sha256(request.plain)) == parts[2];
  return request;
}

std::string referenceSeal(const std::vector<uint8_t> &sessionKey, const std::string &keyField,
                          const std::vector<uint8_t> &plain) {
  return keyField + ";" + base64(aes(true, sessionKey, plain)) + ";" + base64(sha256(plain));
}

}  // namespace omk::test
