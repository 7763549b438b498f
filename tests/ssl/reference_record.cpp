/*
 * Computes record MACs and sealed records through OpenSSL for tests. protect() gets a MAC from
 * mac(), pads to whole blocks and hands the result to cipher(). The sequence number and the EVP
 * context carry over between calls, so records must pass through one object in wire order, with a
 * separate object for each direction.
 */
#include "reference_record.h"

#include <openssl/core_names.h>
#include <openssl/provider.h>

#include <stdexcept>

#include "VortaAcCrypto.h"

namespace omk::test {
namespace {

using omk::ssl::crypto::Version;

// Built once and kept for the whole process. Loading a provider explicitly turns off OpenSSL's
// fallback to the default one, so both are loaded by name.
OSSL_LIB_CTX *referenceContext() {
  static OSSL_LIB_CTX *ctx = [] {
    OSSL_LIB_CTX *c = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(c, "default");
    OSSL_PROVIDER_load(c, "legacy");
    return c;
  }();
  return ctx;
}

const char *cipherName(int cipher) {
  switch (cipher) {
    case QC_CIPHER_AES128: return "AES-128-CBC";
    case QC_CIPHER_DES: return "DES-CBC";
    case QC_CIPHER_3DES_EDE: return "DES-EDE3-CBC";
    case QC_CIPHER_SEED: return "SEED-CBC";
    default: return "RC4";
  }
}

// HAS-160 is not in OpenSSL; the library's own (checked against its published vectors) stands in.
std::vector<uint8_t> digest(int hash, const std::vector<uint8_t> &data) {
  if (hash == QC_HASH_HAS160) {
    QC_HASH_STATE s;
    QC_Hash_Init(&s, hash);
    QC_Hash_Update(&s, data.data(), static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> out(20);
    uint32_t n = 20;
    QC_Hash_Final(&s, out.data(), &n);
    return out;
  }
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_MD *md = EVP_MD_fetch(referenceContext(), hash == QC_HASH_MD5 ? "MD5" : "SHA1", nullptr);
  EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
  EVP_MD_free(md);
  out.resize(n);
  return out;
}

std::vector<uint8_t> hmac(int hash, const std::vector<uint8_t> &key, const std::vector<uint8_t> &data) {
  if (hash == QC_HASH_HAS160) {  // HMAC by its definition over the stand-in hash
    std::vector<uint8_t> ipad(64, 0x36), opad(64, 0x5C);
    // Pad bytes beyond the key stay as they are, which equals a zero-filled key. The key must fit
    // the 64-byte block, since longer ones are not hashed down first.
    for (size_t i = 0; i < key.size(); ++i) ipad[i] ^= key[i], opad[i] ^= key[i];
    ipad.insert(ipad.end(), data.begin(), data.end());
    auto inner = digest(hash, ipad);
    opad.insert(opad.end(), inner.begin(), inner.end());
    return digest(hash, opad);
  }
  EVP_MAC *mac = EVP_MAC_fetch(referenceContext(), "HMAC", nullptr);
  EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
  char name[8];
  snprintf(name, sizeof name, "%s", hash == QC_HASH_MD5 ? "MD5" : "SHA1");
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, name, 0), OSSL_PARAM_construct_end()};
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  size_t n = 0;
  EVP_MAC_init(ctx, key.data(), key.size(), params);
  EVP_MAC_update(ctx, data.data(), data.size());
  EVP_MAC_final(ctx, out.data(), &n, out.size());
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  out.resize(n);
  return out;
}

}  // namespace

// Keeps a reference to suite, which must outlive this object; key and iv are needed only until the
// constructor returns.
ReferenceRecord::ReferenceRecord(Version version, const omk::ssl::crypto::SuiteParams &suite,
                                 std::vector<uint8_t> macSecret, std::vector<uint8_t> key, std::vector<uint8_t> iv,
                                 bool encrypt)
    : version_(version), suite_(suite), macSecret_(std::move(macSecret)) {
  EVP_CIPHER *cipher = EVP_CIPHER_fetch(referenceContext(), cipherName(suite.cipher), nullptr);
  if (cipher == nullptr) throw std::runtime_error("reference cipher missing");
  ctx_ = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex2(ctx_, cipher, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0, nullptr);
  // protect() adds the record padding itself, and with EVP padding on, decryption would hold back
  // the last block.
  EVP_CIPHER_CTX_set_padding(ctx_, 0);
  EVP_CIPHER_free(cipher);
}

ReferenceRecord::~ReferenceRecord() { EVP_CIPHER_CTX_free(ctx_); }

std::vector<uint8_t> ReferenceRecord::mac(uint8_t type, uint16_t version, const std::vector<uint8_t> &fragment) {
  std::vector<uint8_t> header;
  for (int i = 7; i >= 0; --i) header.push_back(static_cast<uint8_t>(sequence_ >> (8 * i)));
  ++sequence_;
  header.push_back(type);
  // SSL 3.0 leaves the version out of the MAC input, so 11 bytes precede the fragment there and 13
  // in TLS 1.0.
  if (version_ == Version::Tls10) {
    header.push_back(static_cast<uint8_t>(version >> 8));
    header.push_back(static_cast<uint8_t>(version));
  }
  header.push_back(static_cast<uint8_t>(fragment.size() >> 8));
  header.push_back(static_cast<uint8_t>(fragment.size()));
  header.insert(header.end(), fragment.begin(), fragment.end());
  if (version_ == Version::Tls10) return hmac(suite_.macHash, macSecret_, header);
  // SSL 3.0 joins secret, pad and data end to end instead of XORing; a 16-byte MD5 secret and 48
  // pad bytes fill one 64-byte block.
  const size_t pad = suite_.macHash == QC_HASH_MD5 ? 48 : 40;
  std::vector<uint8_t> inner = macSecret_;
  inner.insert(inner.end(), pad, 0x36);
  inner.insert(inner.end(), header.begin(), header.end());
  std::vector<uint8_t> outer = macSecret_;
  outer.insert(outer.end(), pad, 0x5C);
  auto innerDigest = digest(suite_.macHash, inner);
  outer.insert(outer.end(), innerDigest.begin(), innerDigest.end());
  return digest(suite_.macHash, outer);
}

std::vector<uint8_t> ReferenceRecord::protect(uint8_t type, uint16_t version, const std::vector<uint8_t> &fragment) {
  std::vector<uint8_t> plain = fragment;
  auto m = mac(type, version, fragment);
  plain.insert(plain.end(), m.begin(), m.end());
  if (suite_.blockSize > 1) {
    // The last byte counts the padding bytes before it. With 16-byte blocks, a 10-byte fragment
    // and a 20-byte MAC make 30, so p is 1 and two bytes of 1 follow; at exactly 32, p is 15 and a
    // whole block is added.
    size_t p = suite_.blockSize - 1 - plain.size() % suite_.blockSize;
    plain.insert(plain.end(), p + 1, static_cast<uint8_t>(p));
  }
  return cipher(plain);
}

std::vector<uint8_t> ReferenceRecord::cipher(const std::vector<uint8_t> &bytes) {
  std::vector<uint8_t> out(bytes.size() + 32);
  int n = 0;
  // No final call follows, so the context stays open and the last CBC block chains into the next
  // record. A partial block would be held back until a later call.
  EVP_CipherUpdate(ctx_, out.data(), &n, bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace omk::test
