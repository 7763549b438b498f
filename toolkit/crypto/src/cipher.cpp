// CBC block ciphers without padding, and RC4 streams, over the private OpenSSL context.
#include <openssl/evp.h>

#include <memory>

#include "VortaAcCrypto.h"
#include "engine.h"

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

bool knownBlockCipher(int algorithm) { return QC_Cipher_BlockLength(algorithm) != 0; }

int cbcPass(unsigned char *out, uint32_t *outLength, const unsigned char *in, uint32_t inLength,
            const unsigned char *key, uint32_t keyLength, int algorithm, const QC_CIPHER_PARAM *param, int encrypt) {
  if (outLength == nullptr || key == nullptr || param == nullptr || (inLength > 0 && (in == nullptr || out == nullptr)))
    return QC_ERR_INVALID_ARGUMENT;
  if (!knownBlockCipher(algorithm)) return QC_ERR_UNKNOWN_ALGORITHM;
  if (param->mode != QC_MODE_CBC || param->flag != QC_CIPHER_FLAG_NO_PADDING) return QC_ERR_UNSUPPORTED_MODE;
  uint32_t block = QC_Cipher_BlockLength(algorithm);
  if (param->iv == nullptr || param->ivLength != block || inLength % block != 0 ||
      inLength > static_cast<uint32_t>(INT32_MAX))
    return QC_ERR_BAD_LENGTH;
  if (*outLength < inLength) return QC_ERR_BUFFER_TOO_SMALL;
  const EVP_CIPHER *cipher = nullptr;
  if (int rc = qc::cipherFor(algorithm, keyLength, &cipher); rc != 0) return rc;
  if (inLength == 0) {
    *outLength = 0;
    return 0;
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return QC_ERR_NO_MEMORY;
  int n = 0;
  int tail = 0;
  if (EVP_CipherInit_ex2(ctx.get(), cipher, key, param->iv, encrypt, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(inLength)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + n, &tail) != 1)
    return QC_ERR_ENGINE;
  *outLength = static_cast<uint32_t>(n + tail);
  return 0;
}

EVP_CIPHER_CTX *streamOf(QC_CIPHER_STATE *state) { return static_cast<EVP_CIPHER_CTX *>(state->engine); }

int streamPass(QC_CIPHER_STATE *state, unsigned char *out, const unsigned char *in, uint32_t length) {
  if (state == nullptr || (length > 0 && (in == nullptr || out == nullptr)) ||
      length > static_cast<uint32_t>(INT32_MAX))
    return QC_ERR_INVALID_ARGUMENT;
  if (state->algorithm != QC_CIPHER_RC4 || state->engine == nullptr) return QC_ERR_BAD_STATE;
  if (length == 0) return 0;
  int n = 0;
  if (EVP_CipherUpdate(streamOf(state), out, &n, in, static_cast<int>(length)) != 1 ||
      static_cast<uint32_t>(n) != length)
    return QC_ERR_ENGINE;
  return 0;
}

}  // namespace

extern "C" {

uint32_t QC_Cipher_BlockLength(int algorithm) {
  switch (algorithm) {
    case QC_CIPHER_AES128:
    case QC_CIPHER_SEED:
      return 16;
    case QC_CIPHER_DES:
    case QC_CIPHER_3DES_EDE:
      return 8;
    default:
      return 0;
  }
}

int QC_Cipher_Encrypt(unsigned char *out, uint32_t *outLength, const unsigned char *in, uint32_t inLength,
                      const unsigned char *key, uint32_t keyLength, int algorithm, const QC_CIPHER_PARAM *param) {
  return cbcPass(out, outLength, in, inLength, key, keyLength, algorithm, param, 1);
}

int QC_Cipher_Decrypt(unsigned char *out, uint32_t *outLength, const unsigned char *in, uint32_t inLength,
                      const unsigned char *key, uint32_t keyLength, int algorithm, const QC_CIPHER_PARAM *param) {
  return cbcPass(out, outLength, in, inLength, key, keyLength, algorithm, param, 0);
}

int QC_Cipher_Encrypt_Init(QC_CIPHER_STATE *state, const unsigned char *key, uint32_t keyLength, int algorithm) {
  if (state == nullptr || key == nullptr) return QC_ERR_INVALID_ARGUMENT;
  if (algorithm != QC_CIPHER_RC4) return QC_ERR_UNKNOWN_ALGORITHM;
  QC_Cipher_State_Free(state);
  const EVP_CIPHER *cipher = nullptr;
  if (int rc = qc::cipherFor(algorithm, keyLength, &cipher); rc != 0) return rc;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return QC_ERR_NO_MEMORY;
  if (EVP_CipherInit_ex2(ctx.get(), cipher, key, nullptr, 1, nullptr) != 1) return QC_ERR_ENGINE;
  state->algorithm = algorithm;
  state->engine = ctx.release();
  return 0;
}

int QC_Cipher_Encrypt_Update(QC_CIPHER_STATE *state, unsigned char *out, const unsigned char *in, uint32_t length) {
  return streamPass(state, out, in, length);
}

int QC_Cipher_Decrypt_Update(QC_CIPHER_STATE *state, unsigned char *out, const unsigned char *in, uint32_t length) {
  return streamPass(state, out, in, length);
}

void QC_Cipher_State_Free(QC_CIPHER_STATE *state) {
  if (state == nullptr) return;
  EVP_CIPHER_CTX_free(streamOf(state));  // also wipes the key schedule
  *state = QC_CIPHER_STATE{};
}

}  // extern "C"
