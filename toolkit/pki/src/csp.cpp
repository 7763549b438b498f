// Hashing, symmetric encryption, random bytes and RSA operations.
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>
#include <mutex>
#include <vector>

#include "context.h"
#include "keys.h"
#include "symmetric.h"

namespace vlt {
namespace {

// Both AES selectors stand for AES-128-CBC with PKCS#7 padding; ARIA-256-CBC also runs without
// padding.
int symmetric(VLT_BIN *out, const VLT_BIN *in, const VLT_BIN *key, int algorithm, const VLT_CSP_PARAM *param,
              bool encrypt) {
  // Only the pointers are checked here; the key and IV lengths depend on the algorithm and are
  // checked below.
  if (out == nullptr || in == nullptr || key == nullptr || param == nullptr || param->iv == nullptr)
    return VLT_ERR_PKI_INVALID_ARGUMENT;
  const bool aria = algorithm == VLT_SYM_ARIA256;
  if (!aria && algorithm != VLT_SYM_AES128 && algorithm != VLT_SYM_AES128_ENVELOPE) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
  const bool padded = param->padding == VLT_SYM_PAD_PKCS7;
  // AES is accepted with PKCS#7 padding only, ARIA with PKCS#7 or with none. Without padding no
  // bytes are added, so CBC input must then be a multiple of the 16-byte block.
  if (param->mode != VLT_SYM_MODE_CBC || !(padded || (aria && param->padding == VLT_SYM_PAD_NONE)))
    return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
  const der::Span k = view(key), iv = view(param->iv);
  // AES-128 needs a key of exactly 16 bytes and ARIA-256 one of exactly 32. The IV may be longer
  // than a block: of a 20-byte IV the first 16 bytes are used and the other 4 ignored.
  if (k.size() != (aria ? 32u : 16u) || iv.size() < 16) return VLT_ERR_PKI_BAD_LENGTH;
  Secret result;
  const int rc = cbc(aria ? "ARIA-256-CBC" : "AES-128-CBC", encrypt, k, iv.first(16), view(in), result, padded);
  if (rc != 0) return rc;
  return setBin(out, view(result));
}

// A context set up for one RSA PKCS#1 v1.5 operation with pkey, an RSA key (its callers check);
// null when the set-up fails.
PkeyCtxPtr rsaContext(EVP_PKEY *pkey, bool encrypt) {
  // Made in the toolkit's context, so the RSA code comes from the providers loaded there and not
  // from the process default.
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx(), pkey, nullptr));
  if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
    return nullptr;
  return ctx;
}

// Runs one operation on a context that rsaContext has already initialised for the same direction;
// encrypt must match that set-up. Both the one-shot calls and the prepared key end here.
int rsaRun(VLT_BIN *out, const VLT_BIN *in, EVP_PKEY_CTX *ctx, bool encrypt) {
  const int failure = encrypt ? VLT_ERR_PKI_ENCRYPT : VLT_ERR_PKI_DECRYPT;
  const der::Span data = view(in);
  size_t n = 0;
  auto run = [&](unsigned char *dst, size_t *len) {
    return encrypt ? EVP_PKEY_encrypt(ctx, dst, len, data.data(), data.size())
                   : EVP_PKEY_decrypt(ctx, dst, len, data.data(), data.size());
  };
  // With a null destination OpenSSL reports the room needed, not the final length.
  if (run(nullptr, &n) <= 0) return failure;
  Secret result(n);
  if (run(result.data(), &n) <= 0) return failure;
  // For a 2048-bit key the size query gives 256, but decrypting a wrapped 32-byte key sets n to
  // 32; without the resize the result would carry 224 stray bytes.
  result.resize(n);
  return setBin(out, view(result));
}

int rsaCrypt(VLT_BIN *out, const VLT_BIN *in, EVP_PKEY *pkey, bool encrypt) {
  // Meets the precondition of rsaContext: a key of another kind is reported as a bad key, not as a
  // failed operation.
  if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) return VLT_ERR_PKI_BAD_KEY;
  PkeyCtxPtr ctx = rsaContext(pkey, encrypt);
  if (!ctx) return encrypt ? VLT_ERR_PKI_ENCRYPT : VLT_ERR_PKI_DECRYPT;
  return rsaRun(out, in, ctx.get(), encrypt);
}

}  // namespace
}  // namespace vlt

// Setting up a decryption context costs a third of the RSA operation itself, so contexts made for
// the key are kept for the next call; each is used by one thread at a time.
struct VLT_PREPARED_KEY {
  // Set before VLT_PreparedKey_New hands the object out and not changed afterwards, so acquire
  // reads it without the lock.
  vlt::PkeyPtr pkey;
  // Contexts kept between operations: a cache, so using the key does not change it.
  mutable std::mutex mutex;
  // Holds only contexts that no call is using. A new one is made only when the list is empty, so
  // it grows no larger than the highest number of decryptions that ran at once.
  mutable std::vector<vlt::PkeyCtxPtr> idle;

  // Gives the caller sole ownership of a decryption context, reusing the one returned last when
  // there is one. Null means that setting up a new context failed.
  vlt::PkeyCtxPtr acquire() const {
    {
      // The lock covers the list only. It is dropped before rsaContext runs, so a slow set-up does
      // not hold up other threads.
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        vlt::PkeyCtxPtr ctx = std::move(idle.back());
        idle.pop_back();
        return ctx;
      }
    }
    return vlt::rsaContext(pkey.get(), false);
  }
  // Takes a context back for reuse. The caller must have finished with it, since another thread
  // may acquire it as soon as the lock is released.
  void release(vlt::PkeyCtxPtr ctx) const {
    std::lock_guard lock(mutex);
    idle.push_back(std::move(ctx));
  }
};

using namespace vlt;

extern "C" {

int VLT_CSP_Hash(VLT_BIN *out, const VLT_BIN *in, int algorithm) {
  return guarded([&]() -> int {
    if (out == nullptr || in == nullptr) return VLT_ERR_PKI_INVALID_ARGUMENT;
    // An unknown selector makes hashName return null, fetchMd passes the null on, and the test
    // below reports it as unsupported.
    MdPtr md = fetchMd(hashName(algorithm));
    if (!md) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // An empty input is not refused: its digest is that of zero bytes.
    const der::Span data = view(in);
    if (!EVP_Digest(data.data(), data.size(), digest, &n, md.get(), nullptr)) return VLT_ERR_PKI_CRYPTO;
    return setBin(out, {digest, n});
  });
}

int VLT_CSP_Encrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_BIN *key, int algorithm, const VLT_CSP_PARAM *param) {
  return guarded([&]() -> int { return symmetric(out, in, key, algorithm, param, true); });
}

int VLT_CSP_Decrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_BIN *key, int algorithm, const VLT_CSP_PARAM *param) {
  return guarded([&]() -> int { return symmetric(out, in, key, algorithm, param, false); });
}

int VLT_CSP_GenerateRandom(VLT_BIN *out, uint32_t count) {
  return guarded([&]() -> int {
    if (out == nullptr || count == 0) return VLT_ERR_PKI_INVALID_ARGUMENT;
    // Secret wipes this working copy when the call ends; the caller's buffer then holds the
    // remaining one.
    Secret bytes(count);
    if (RAND_bytes_ex(libctx(), bytes.data(), bytes.size(), 0) != 1) return VLT_ERR_PKI_CRYPTO;
    return setBin(out, view(bytes));
  });
}

int VLT_CSP_PublicEncrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_BIN *publicKey, int scheme, int option) {
  return guarded([&]() -> int {
    if (out == nullptr || in == nullptr || view(in).empty() || option != 0) return VLT_ERR_PKI_INVALID_ARGUMENT;
    if (scheme != VLT_RSA_PKCS1_V15_ENCRYPT) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    // A null publicKey needs no test of its own: view gives an empty span, publicKeyOf returns
    // null for it, and the call ends in VLT_ERR_PKI_BAD_KEY.
    PkeyPtr pkey = publicKeyOf(view(publicKey));
    if (!pkey) return VLT_ERR_PKI_BAD_KEY;
    return rsaCrypt(out, in, pkey.get(), true);
  });
}

int VLT_CSP_PrivateDecrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_PRIVATE_KEY *key, int scheme, int option) {
  return guarded([&]() -> int {
    if (out == nullptr || in == nullptr || view(in).empty() || option != 0) return VLT_ERR_PKI_INVALID_ARGUMENT;
    if (scheme != VLT_RSA_PKCS1_V15_ENCRYPT) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    // A null key gives null here too, so it is reported as a bad key rather than as an invalid
    // argument.
    PkeyPtr pkey = privateKeyOf(key);
    if (!pkey) return VLT_ERR_PKI_BAD_KEY;
    return rsaCrypt(out, in, pkey.get(), false);
  });
}

// Decodes the key once for many decryptions. On success the caller owns *prepared and must end it
// with VLT_PreparedKey_Free; on failure *prepared is left untouched.
int VLT_PreparedKey_New(VLT_PREPARED_KEY **prepared, const VLT_PRIVATE_KEY *key) {
  return guarded([&]() -> int {
    if (prepared == nullptr || key == nullptr) return VLT_ERR_PKI_INVALID_ARGUMENT;
    PkeyPtr pkey = privateKeyOf(key);
    if (!pkey) return VLT_ERR_PKI_BAD_KEY;
    // Checked once here, because VLT_CSP_PreparedDecrypt goes straight to rsaContext without
    // looking at the key type.
    if (EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) return VLT_ERR_PKI_BAD_KEY;
    auto made = std::make_unique<VLT_PREPARED_KEY>();
    made->pkey = std::move(pkey);
    *prepared = made.release();
    return 0;
  });
}

// Frees the idle contexts along with the key. No decryption may still be running on the object;
// null is allowed and does nothing.
void VLT_PreparedKey_Free(VLT_PREPARED_KEY *prepared) { delete prepared; }

int VLT_CSP_PreparedDecrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_PREPARED_KEY *key, int scheme, int option) {
  return guarded([&]() -> int {
    if (out == nullptr || in == nullptr || key == nullptr || view(in).empty() || option != 0)
      return VLT_ERR_PKI_INVALID_ARGUMENT;
    if (scheme != VLT_RSA_PKCS1_V15_ENCRYPT) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    PkeyCtxPtr ctx = key->acquire();
    if (!ctx) return VLT_ERR_PKI_DECRYPT;
    // The result code also covers the copy into out, so a context is dropped when setBin fails as
    // well.
    const int rc = rsaRun(out, in, ctx.get(), false);
    // A context whose operation failed is not trusted with the next one.
    if (rc == 0) key->release(std::move(ctx));
    return rc;
  });
}

// The input limit is the modulus size less 11 bytes of padding, so 245 bytes for a 2048-bit key;
// longer data ends in VLT_ERR_PKI_SIGN.
int VLT_CSP_ComputeSignature(VLT_BIN *signature, const VLT_BIN *data, const VLT_PRIVATE_KEY *key, int scheme,
                             int option) {
  return guarded([&]() -> int {
    if (signature == nullptr || data == nullptr || view(data).empty() || option != 0)
      return VLT_ERR_PKI_INVALID_ARGUMENT;
    if (scheme != VLT_RSA_PKCS1_V15_RAW_SIGN) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    PkeyPtr pkey = privateKeyOf(key);
    // One code covers a missing key, one that does not decode and one that is not RSA.
    if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) return VLT_ERR_PKI_BAD_KEY;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx(), pkey.get(), nullptr));
    // Without a digest set, PKCS#1 v1.5 signing pads the given bytes as they are (no DigestInfo).
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
      return VLT_ERR_PKI_SIGN;
    const der::Span in = view(data);
    size_t n = 0;
    if (EVP_PKEY_sign(ctx.get(), nullptr, &n, in.data(), in.size()) <= 0) return VLT_ERR_PKI_SIGN;
    Bytes sig(n);
    if (EVP_PKEY_sign(ctx.get(), sig.data(), &n, in.data(), in.size()) <= 0) return VLT_ERR_PKI_SIGN;
    sig.resize(n);
    return setBin(signature, view(sig));
  });
}

// Mirrors VLT_CSP_ComputeSignature: with no digest set, the bytes recovered from the signature
// must equal data itself, so the caller passes the same bytes that were signed.
int VLT_CSP_VerifySignature(const VLT_BIN *signature, const VLT_BIN *data, const VLT_BIN *publicKey, int scheme,
                            int option) {
  return guarded([&]() -> int {
    if (signature == nullptr || data == nullptr || view(signature).empty() || view(data).empty() || option != 0)
      return VLT_ERR_PKI_INVALID_ARGUMENT;
    if (scheme != VLT_RSA_PKCS1_V15_RAW_SIGN) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    PkeyPtr pkey = publicKeyOf(view(publicKey));
    if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) return VLT_ERR_PKI_BAD_KEY;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx(), pkey.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
      return VLT_ERR_PKI_CRYPTO;
    const der::Span sig = view(signature), in = view(data);
    // OpenSSL returns 1 for a match and zero or a negative value otherwise. A mismatch and an
    // internal error are both reported as a bad signature, so only an exact 1 counts as success.
    if (EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), in.data(), in.size()) != 1) return VLT_ERR_PKI_BAD_SIGNATURE;
    return 0;
  });
}

}  // extern "C"
