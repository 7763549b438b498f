/*
 * Runs one whole buffer through an EVP cipher in a single update and final step, collecting the
 * result in a local Secret that is moved to out only on success.
 */
#include "symmetric.h"

#include <climits>

#include "context.h"

namespace vlt {

int cbc(const char *cipher, bool encrypt, std::span<const uint8_t> key, std::span<const uint8_t> iv,
        std::span<const uint8_t> in, Secret &out, bool padding) {
  CipherPtr c = fetchCipher(cipher);
  if (!c) return VLT_ERR_PKI_PROVIDER;
  if (key.size() != static_cast<size_t>(EVP_CIPHER_get_key_length(c.get())) ||
      iv.size() != static_cast<size_t>(EVP_CIPHER_get_iv_length(c.get())))
    return VLT_ERR_PKI_BAD_LENGTH;
  // EVP_CipherUpdate takes an int length; the margin of 64 keeps n + tail within int as well.
  if (in.size() > static_cast<size_t>(INT_MAX) - 64) return VLT_ERR_PKI_TOO_LARGE;
  const int failure = encrypt ? VLT_ERR_PKI_ENCRYPT : VLT_ERR_PKI_DECRYPT;
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), c.get(), key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1)
    return VLT_ERR_PKI_CRYPTO;
  // Padding can add a full block: with 16-byte blocks, 16 bytes of input encrypt to 32.
  Secret result(in.size() + static_cast<size_t>(EVP_CIPHER_get_block_size(c.get())));
  int n = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), result.data(), &n, in.data(), static_cast<int>(in.size())) != 1) return failure;
  if (EVP_CipherFinal_ex(ctx.get(), result.data() + n, &tail) != 1) return failure;
  result.resize(static_cast<size_t>(n + tail));
  out = std::move(result);
  return 0;
}

}  // namespace vlt
