/*
 * Creates one OpenSSL library context for the toolkit, loads two providers into it and hands it to
 * the other sources. The first call to libctx builds the context and loads the providers, and both
 * fetch functions go through libctx, so a caller needs no separate set-up step. setBin is the
 * shared way to return bytes, turning a failed copy into a toolkit error code.
 */
#include "context.h"

#include <openssl/provider.h>

#include <cstring>

namespace vlt {
namespace {

using LibCtxPtr = Owner<OSSL_LIB_CTX, OSSL_LIB_CTX_free>;
void unloadProvider(OSSL_PROVIDER *p) { OSSL_PROVIDER_unload(p); }
using ProviderPtr = Owner<OSSL_PROVIDER, unloadProvider>;

struct Context {
  // Declared first so it is released last, after the providers loaded into it.
  LibCtxPtr ctx{OSSL_LIB_CTX_new()};
  ProviderPtr base{ctx ? OSSL_PROVIDER_load(ctx.get(), "default") : nullptr};
  ProviderPtr legacy{ctx ? OSSL_PROVIDER_load(ctx.get(), "legacy") : nullptr};
};

}  // namespace

OSSL_LIB_CTX *libctx() {
  // Initialised once, even when several threads race on the first call.
  static Context context;
  return context.ctx.get();
}

MdPtr fetchMd(const char *name) {
  OSSL_LIB_CTX *ctx = libctx();
  // A null name is accepted so that hashName's answer can be passed in unchecked.
  if (ctx == nullptr || name == nullptr) return nullptr;
  return MdPtr(EVP_MD_fetch(ctx, name, nullptr));
}

CipherPtr fetchCipher(const char *name) {
  OSSL_LIB_CTX *ctx = libctx();
  if (ctx == nullptr || name == nullptr) return nullptr;
  return CipherPtr(EVP_CIPHER_fetch(ctx, name, nullptr));
}

const char *hashName(int algorithm) {
  switch (algorithm) {
    case VLT_HASH_MD5: return "MD5";
    case VLT_HASH_SHA1: return "SHA1";
    case VLT_HASH_SHA256: return "SHA256";
    case VLT_HASH_SHA384: return "SHA384";
    case VLT_HASH_SHA512: return "SHA512";
    default: return nullptr;
  }
}

int setBin(VLT_BIN *out, std::span<const uint8_t> bytes) {
  if (out == nullptr) return VLT_ERR_PKI_INVALID_ARGUMENT;
  if (bytes.size() > UINT32_MAX) return VLT_ERR_PKI_TOO_LARGE;
  if (VLT_BIN_Set(out, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) return VLT_ERR_PKI_NO_MEMORY;
  return 0;
}

}  // namespace vlt
