/*
 * Loads certificates and keys from files and does the RSA and chain work behind the callbacks, on
 * top of OpenSSL. Certificates travel as DER bytes and are parsed again where an X509 object is
 * needed. The RSA functions share rsaContext for the set-up and report failure as false, with a
 * null key counted as failure. Two results are kept between calls: the decryption context of the
 * own key, and the public key of the last peer certificate.
 */
#include "credentials.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509_vfy.h>

#include <fstream>
#include <iterator>

#include "VortaAcIO.h"
#include "omk/owner.h"

namespace vltssl {
namespace {

using X509Ptr = omk::Owner<X509, X509_free>;

constexpr size_t kMd5Sha1Length = 36;

Bytes readFile(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

X509Ptr parseDer(const Bytes &der) {
  const unsigned char *p = der.data();
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

Bytes toDer(X509 *x) {
  unsigned char *out = nullptr;
  // With out null, OpenSSL allocates the buffer itself, so it has to be released with OPENSSL_free
  // after the copy.
  const int n = i2d_X509(x, &out);
  if (n <= 0) return {};
  Bytes der(out, out + n);
  OPENSSL_free(out);
  return der;
}

// A context for an RSA operation with PKCS#1 v1.5 padding; a 20-byte digest is signed with a
// SHA-1 DigestInfo, a 36-byte one raw.
PkeyCtxPtr rsaContext(EVP_PKEY *key, size_t digestLength, int (*init)(EVP_PKEY_CTX *)) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  // init chooses the operation (sign, verify, encrypt or decrypt) and must come first, because the
  // padding can only be set on an initialised context.
  if (!ctx || init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) return nullptr;
  // A signature digest is set for every length but 36. Encryption and decryption have no digest,
  // so their callers pass kMd5Sha1Length to skip this step.
  if (digestLength != kMd5Sha1Length && EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) <= 0) return nullptr;
  return ctx;
}

// Decrypts with a context already set up for PKCS#1 v1.5 decryption.
bool decryptWith(EVP_PKEY_CTX *ctx, const Bytes &encrypted, Bytes &plain) {
  size_t n = 0;
  // The call without an output buffer only asks for the largest possible size; the second call
  // sets n to the real length. For a 2048-bit key n is first 256, and after a 48-byte secret is
  // decrypted it is 48, so 48 bytes go to plain. On failure plain is left alone.
  if (ctx == nullptr || EVP_PKEY_decrypt(ctx, nullptr, &n, encrypted.data(), encrypted.size()) <= 0) return false;
  Bytes buffer(n);
  const bool ok = EVP_PKEY_decrypt(ctx, buffer.data(), &n, encrypted.data(), encrypted.size()) > 0;
  if (ok) plain.assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n));
  VLT_Memory_Wipe(buffer.data(), buffer.size());
  return ok;
}

}  // namespace

std::vector<Bytes> readCertificates(const std::string &file) {
  const Bytes data = readFile(file);
  std::vector<Bytes> out;
  // The bio reads straight from data without copying, so data must outlive it.
  BIO *bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  while (bio != nullptr) {
    X509Ptr x(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    // Reading stops at the first block that gives no certificate, which is also how the end of the
    // file shows.
    if (!x) break;
    out.push_back(toDer(x.get()));
  }
  BIO_free(bio);
  // No PEM certificate was found, so the whole file is tried as a single DER certificate. An
  // unreadable file arrives here as empty bytes and gives an empty list.
  if (out.empty() && parseDer(data)) out.push_back(data);
  return out;
}

std::string Credentials::loadOwn(const std::string &certificateFile, const std::string &keyFile) {
  chain = readCertificates(certificateFile);
  if (chain.empty()) return "no certificate in " + certificateFile;
  const Bytes data = readFile(keyFile);
  BIO *bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  // The key must be PEM. With no callback given, OpenSSL asks on the terminal for the passphrase
  // of an encrypted key.
  key.reset(bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr);
  BIO_free(bio);
  if (!key) return "no private key in " + keyFile;
  // The cached context belongs to the key it was made from; dropping it makes the next decrypt
  // build one for the new key.
  decryptor_.reset();
  return {};
}

bool Credentials::decrypt(const Bytes &encrypted, Bytes &plain) {
  // Built on the first decryption and reused afterwards. Without a key it stays null, which
  // decryptWith answers with false.
  if (!decryptor_ && key) decryptor_ = rsaContext(key.get(), kMd5Sha1Length, EVP_PKEY_decrypt_init);
  return decryptWith(decryptor_.get(), encrypted, plain);
}

// The returned key belongs to this object and is valid until a call with another certificate
// replaces it. A certificate that does not parse returns null and is tried again next time, since
// the shortcut needs a key as well as equal bytes.
EVP_PKEY *PeerKeys::of(const Bytes &certificate) {
  if (key_ && certificate == certificate_) return key_.get();
  X509Ptr x = parseDer(certificate);
  key_.reset(x ? X509_get_pubkey(x.get()) : nullptr);
  certificate_ = certificate;
  return key_.get();
}

std::string Credentials::loadAnchors(const std::string &file) {
  anchors = readCertificates(file);
  if (anchors.empty()) return "no certificate in " + file;
  // The names are rebuilt from the new anchors, so a second load does not add to the first one's.
  caNames.clear();
  for (const Bytes &der : anchors) {
    X509Ptr x = parseDer(der);
    unsigned char *out = nullptr;
    const int n = i2d_X509_NAME(X509_get_subject_name(x.get()), &out);
    if (n > 0) caNames.emplace_back(out, out + n);
    OPENSSL_free(out);
  }
  return {};
}

// chain holds the certificate to check first and its intermediates after it. Failures are gathered
// in ok instead of returning early, so the OpenSSL objects are released at the end on every path
// past the empty check.
bool verifyChain(const std::vector<Bytes> &chain, const std::vector<Bytes> &anchors) {
  if (chain.empty()) return false;
  X509_STORE *store = X509_STORE_new();
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  X509_STORE_CTX *ctx = X509_STORE_CTX_new();
  bool ok = store != nullptr && untrusted != nullptr && ctx != nullptr;
  for (const Bytes &der : anchors) {
    X509Ptr x = parseDer(der);
    // The store takes its own reference, so x may be freed at the end of each turn.
    ok = ok && x && X509_STORE_add_cert(store, x.get()) == 1;
  }
  for (size_t i = 1; ok && i < chain.size(); ++i) {
    // The stack takes no reference of its own: ownership passes to it with a successful push, and
    // sk_X509_pop_free releases it later. If the push fails, x is still ours to free.
    X509 *x = parseDer(chain[i]).release();
    ok = x != nullptr && sk_X509_push(untrusted, x) > 0;
    if (!ok) X509_free(x);
  }
  X509Ptr target = parseDer(chain.front());
  ok = ok && target && X509_STORE_CTX_init(ctx, store, target.get(), untrusted) == 1 && X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  sk_X509_pop_free(untrusted, X509_free);
  X509_STORE_free(store);
  return ok;
}

bool rsaSign(EVP_PKEY *key, const Bytes &digest, Bytes &signature) {
  PkeyCtxPtr ctx = key != nullptr ? rsaContext(key, digest.size(), EVP_PKEY_sign_init) : nullptr;
  size_t n = 0;
  if (!ctx || EVP_PKEY_sign(ctx.get(), nullptr, &n, digest.data(), digest.size()) <= 0) return false;
  // n is an upper bound at first; the second call sets the length written, and the later resize
  // trims to it.
  signature.resize(n);
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &n, digest.data(), digest.size()) <= 0) return false;
  signature.resize(n);
  return true;
}

bool rsaVerify(EVP_PKEY *key, const Bytes &digest, const Bytes &signature) {
  PkeyCtxPtr ctx = key != nullptr ? rsaContext(key, digest.size(), EVP_PKEY_verify_init) : nullptr;
  // Compared with 1 because an error can return a negative number, which would otherwise count as
  // true.
  return ctx && EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

bool rsaEncrypt(EVP_PKEY *key, const Bytes &plain, Bytes &encrypted) {
  PkeyCtxPtr ctx = key != nullptr ? rsaContext(key, kMd5Sha1Length, EVP_PKEY_encrypt_init) : nullptr;
  size_t n = 0;
  // PKCS#1 v1.5 padding takes at least 11 bytes, so a 2048-bit key (256 bytes) accepts up to 245
  // bytes of plain; longer input fails.
  if (!ctx || EVP_PKEY_encrypt(ctx.get(), nullptr, &n, plain.data(), plain.size()) <= 0) return false;
  encrypted.resize(n);
  if (EVP_PKEY_encrypt(ctx.get(), encrypted.data(), &n, plain.data(), plain.size()) <= 0) return false;
  encrypted.resize(n);
  return true;
}

bool rsaEncrypt(const Bytes &certificate, const Bytes &plain, Bytes &encrypted) {
  // The local PeerKeys owns the key for the length of this call, so the certificate is parsed each
  // time.
  PeerKeys keys;
  return rsaEncrypt(keys.of(certificate), plain, encrypted);
}

bool rsaDecrypt(EVP_PKEY *key, const Bytes &encrypted, Bytes &plain) {
  // Sets up a new context on each call, unlike Credentials::decrypt, which keeps one for its key.
  PkeyCtxPtr ctx = key != nullptr ? rsaContext(key, kMd5Sha1Length, EVP_PKEY_decrypt_init) : nullptr;
  return decryptWith(ctx.get(), encrypted, plain);
}

}  // namespace vltssl
