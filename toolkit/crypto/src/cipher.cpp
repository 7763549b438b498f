// CBC block ciphers without padding (one-shot passes and keyed running chains), RC4 streams, and the
// engine's one-pass TLS record cipher, over the private OpenSSL context.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>

#include "VortaAcCrypto.h"
#include "engine.h"
#include "omk/owner.h"

namespace {

using CipherCtx = omk::Owner<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

// What a running state holds, kept in its reserved word (a zero-filled RC4 state reads as kStream).
enum StateKind : uint32_t { kStream = 0, kCbcEncrypt = 1, kCbcDecrypt = 2, kTlsSeal = 3, kTlsOpen = 4 };

constexpr uint32_t kAesBlock = 16;
constexpr uint32_t kSha1Length = 20;
constexpr unsigned kTls11 = 0x0302;  // from this version on the engine expects an explicit IV

// Checks the algorithm and CBC parameters shared by one-shot passes and running chains; with
// cipher, also the key length, and the cipher goes into *cipher.
int checkCbc(int algorithm, uint32_t keyLength, const QC_CIPHER_PARAM *param, const EVP_CIPHER **cipher) {
  // A block length of 0 turns away RC4 as well as unknown numbers, so callers may divide by the
  // block length once this has passed. param must not be null.
  const uint32_t block = QC_Cipher_BlockLength(algorithm);
  if (block == 0) return QC_ERR_UNKNOWN_ALGORITHM;
  if (param->mode != QC_MODE_CBC || param->flag != QC_CIPHER_FLAG_NO_PADDING) return QC_ERR_UNSUPPORTED_MODE;
  if (param->iv == nullptr || param->ivLength != block) return QC_ERR_BAD_LENGTH;
  return cipher != nullptr ? qc::cipherFor(algorithm, keyLength, cipher) : 0;
}

// Works on a fresh context per call, so nothing carries over between passes. *outLength is the
// capacity on entry and is rewritten only on success; a caller that gets QC_ERR_BUFFER_TOO_SMALL
// finds it unchanged. With AES, 40 input bytes are refused because 8 are left over, while 48 give
// 48.
int cbcPass(unsigned char *out, uint32_t *outLength, const unsigned char *in, uint32_t inLength,
            const unsigned char *key, uint32_t keyLength, int algorithm, const QC_CIPHER_PARAM *param, int encrypt) {
  if (outLength == nullptr || key == nullptr || param == nullptr || (inLength > 0 && (in == nullptr || out == nullptr)))
    return QC_ERR_INVALID_ARGUMENT;
  // No cipher is asked for yet, so the key length is judged only after the input length and the
  // output capacity.
  if (int rc = checkCbc(algorithm, keyLength, param, nullptr); rc != 0) return rc;
  if (inLength % QC_Cipher_BlockLength(algorithm) != 0 || inLength > static_cast<uint32_t>(INT32_MAX))
    return QC_ERR_BAD_LENGTH;
  if (*outLength < inLength) return QC_ERR_BUFFER_TOO_SMALL;
  const EVP_CIPHER *cipher = nullptr;
  if (int rc = qc::cipherFor(algorithm, keyLength, &cipher); rc != 0) return rc;
  // Empty input succeeds only after the parameters and key length have passed, and here in and out
  // may be null.
  if (inLength == 0) {
    *outLength = 0;
    return 0;
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return QC_ERR_NO_MEMORY;
  int n = 0;
  int tail = 0;
  // Padding is switched off after the init that sets the cipher and before any data. The final
  // call then adds nothing and would fail on an incomplete block.
  if (EVP_CipherInit_ex2(ctx.get(), cipher, key, param->iv, encrypt, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(inLength)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + n, &tail) != 1)
    return QC_ERR_ENGINE;
  *outLength = static_cast<uint32_t>(n + tail);
  return 0;
}

EVP_CIPHER_CTX *engineOf(const QC_CIPHER_STATE *state) { return static_cast<EVP_CIPHER_CTX *>(state->engine); }

// Hands a started engine to state (whose old engine is released first).
void adopt(QC_CIPHER_STATE *state, CipherCtx ctx, int algorithm, StateKind kind) {
  // Ownership moves from ctx to the state, and from here only QC_Cipher_State_Free releases the
  // engine. The init functions call this last, once the engine is fully set up, so a state never
  // holds a half-initialised one.
  QC_Cipher_State_Free(state);
  state->algorithm = algorithm;
  // The algorithm number alone cannot tell an AES CBC chain from a TLS record state, as both store
  // QC_CIPHER_AES128; the kind does.
  state->reserved = kind;
  state->engine = ctx.release();
}

// Runs an RC4 stream, or a CBC chain of the matching direction over whole blocks.
int runningPass(QC_CIPHER_STATE *state, unsigned char *out, const unsigned char *in, uint32_t length, bool encrypt) {
  if (state == nullptr || (length > 0 && (in == nullptr || out == nullptr)) ||
      length > static_cast<uint32_t>(INT32_MAX))
    return QC_ERR_INVALID_ARGUMENT;
  if (state->engine == nullptr) return QC_ERR_BAD_STATE;
  // RC4 XORs the data with its key stream, so one kind serves both directions and encrypt is not
  // looked at.
  if (state->algorithm == QC_CIPHER_RC4) {
    if (state->reserved != kStream) return QC_ERR_BAD_STATE;
  } else {
    // This also refuses TLS record states, whose kinds match neither CBC direction. The block
    // length below cannot be 0, because the init functions store only block ciphers under the
    // other kinds.
    if (state->reserved != (encrypt ? kCbcEncrypt : kCbcDecrypt)) return QC_ERR_BAD_STATE;
    if (length % QC_Cipher_BlockLength(state->algorithm) != 0) return QC_ERR_BAD_LENGTH;
  }
  if (length == 0) return 0;
  int n = 0;
  // With whole blocks and no padding the engine returns as many bytes as it took. A different
  // count would mean that data was held back and the output is incomplete.
  if (EVP_CipherUpdate(engineOf(state), out, &n, in, static_cast<int>(length)) != 1 ||
      static_cast<uint32_t>(n) != length)
    return QC_ERR_ENGINE;
  return 0;
}

// Hands the engine the record header for the next record; for sealing it answers how many bytes
// the MAC and padding add.
bool setTlsHeader(EVP_CIPHER_CTX *ctx, const unsigned char *header, size_t *added) {
  unsigned char copy[QC_TLS_HEADER_LENGTH];
  std::memcpy(copy, header, sizeof copy);  // the engine may rewrite the length field
  OSSL_PARAM set[] = {OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TLS1_AAD, copy, sizeof copy),
                      OSSL_PARAM_construct_end()};
  OSSL_PARAM get[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_AEAD_TLS1_AAD_PAD, added),
                      OSSL_PARAM_construct_end()};
  // The header has to be set before the count is read, because the engine works the count out from
  // the header.
  const bool ok = EVP_CIPHER_CTX_set_params(ctx, set) == 1 && EVP_CIPHER_CTX_get_params(ctx, get) == 1;
  QC_Memory_Wipe(copy, sizeof copy);
  return ok;
}

// Version and length are big-endian: bytes 3 and 1 give 0x0301, and length bytes 0x01 and 0x20
// give 288.
unsigned headerVersion(const unsigned char *header) { return unsigned{header[9]} << 8 | header[10]; }
uint32_t headerLength(const unsigned char *header) { return uint32_t{header[11]} << 8 | header[12]; }

// Checks what sealing and opening have in common before the engine is touched, so a refused call
// leaves the running IV as it was. Version 0x0301 passes and 0x0302 is refused.
int tlsState(QC_CIPHER_STATE *state, const unsigned char *header, unsigned char *buffer, StateKind kind) {
  if (state == nullptr || header == nullptr || buffer == nullptr) return QC_ERR_INVALID_ARGUMENT;
  if (state->engine == nullptr || state->reserved != kind) return QC_ERR_BAD_STATE;
  if (headerVersion(header) >= kTls11) return QC_ERR_UNSUPPORTED_MODE;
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
  // A missing pointer or wrong algorithm returns before the release below, so a stream already in
  // state survives. Later failures leave the state empty.
  if (state == nullptr || key == nullptr) return QC_ERR_INVALID_ARGUMENT;
  if (algorithm != QC_CIPHER_RC4) return QC_ERR_UNKNOWN_ALGORITHM;
  // Reads the engine pointer in state, so a state must be zero-filled before its first init.
  QC_Cipher_State_Free(state);
  const EVP_CIPHER *cipher = nullptr;
  if (int rc = qc::cipherFor(algorithm, keyLength, &cipher); rc != 0) return rc;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return QC_ERR_NO_MEMORY;
  // RC4 takes no IV, and the encrypt direction also serves decryption.
  if (EVP_CipherInit_ex2(ctx.get(), cipher, key, nullptr, 1, nullptr) != 1) return QC_ERR_ENGINE;
  adopt(state, std::move(ctx), algorithm, kStream);
  return 0;
}

int QC_Cipher_CBC_Init(QC_CIPHER_STATE *state, const unsigned char *key, uint32_t keyLength, int algorithm,
                       const QC_CIPHER_PARAM *param, int encrypt) {
  if (state == nullptr || key == nullptr || param == nullptr) return QC_ERR_INVALID_ARGUMENT;
  QC_Cipher_State_Free(state);
  const EVP_CIPHER *cipher = nullptr;
  if (int rc = checkCbc(algorithm, keyLength, param, &cipher); rc != 0) return rc;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return QC_ERR_NO_MEMORY;
  // Without padding switched off, decryption would hold back the last block of an update: 32 bytes
  // in would give 16 out, and runningPass would report an engine failure.
  if (EVP_CipherInit_ex2(ctx.get(), cipher, key, param->iv, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return QC_ERR_ENGINE;
  adopt(state, std::move(ctx), algorithm, encrypt ? kCbcEncrypt : kCbcDecrypt);
  return 0;
}

int QC_Cipher_Encrypt_Update(QC_CIPHER_STATE *state, unsigned char *out, const unsigned char *in, uint32_t length) {
  return runningPass(state, out, in, length, true);
}

int QC_Cipher_Decrypt_Update(QC_CIPHER_STATE *state, unsigned char *out, const unsigned char *in, uint32_t length) {
  return runningPass(state, out, in, length, false);
}

int QC_TLS_AES128_SHA1_Init(QC_CIPHER_STATE *state, const unsigned char *key, const unsigned char *iv,
                            const unsigned char *macSecret, int encrypt) {
  if (state == nullptr || key == nullptr || iv == nullptr || macSecret == nullptr) return QC_ERR_INVALID_ARGUMENT;
  QC_Cipher_State_Free(state);
  const EVP_CIPHER *cipher = qc::stitchedAes128Sha1();
  // Callers take this result as the sign to run MAC and CBC separately. The state has already been
  // emptied by then.
  if (cipher == nullptr) return QC_ERR_UNSUPPORTED_MODE;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return QC_ERR_NO_MEMORY;
  // The parameter constructor wants a writable pointer, so the secret is copied. The copy is wiped
  // before ok is examined, which covers the failure path too.
  unsigned char secret[kSha1Length];
  std::memcpy(secret, macSecret, sizeof secret);
  OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_MAC_KEY, secret, sizeof secret),
                         OSSL_PARAM_construct_end()};
  // The MAC key goes to a cipher that is already set, so the init comes first.
  const bool ok = EVP_CipherInit_ex2(ctx.get(), cipher, key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_params(ctx.get(), params) == 1;
  QC_Memory_Wipe(secret, sizeof secret);
  if (!ok) return QC_ERR_ENGINE;
  adopt(state, std::move(ctx), QC_CIPHER_AES128, encrypt ? kTlsSeal : kTlsOpen);
  return 0;
}

int QC_TLS_AES128_SHA1_Seal(QC_CIPHER_STATE *state, const unsigned char *header, unsigned char *buffer,
                            uint32_t length, uint32_t capacity, uint32_t *sealedLength) {
  if (sealedLength == nullptr) return QC_ERR_INVALID_ARGUMENT;
  if (int rc = tlsState(state, header, buffer, kTlsSeal); rc != 0) return rc;
  // The header's length field has 16 bits, so this match also bounds length to 65535 and the sum
  // below cannot overflow.
  if (headerLength(header) != length) return QC_ERR_BAD_LENGTH;
  // MAC, then the padding-length byte and the padding up to the next whole block.
  const uint32_t total = (length + kSha1Length + kAesBlock) & ~(kAesBlock - 1);
  // For 100 bytes, 100 + 20 + 16 = 136 is rounded down to 128: 20 for the MAC, 7 of padding and
  // the padding-length byte. Adding a full 16 always leaves room for that last byte, so 12 bytes,
  // which fill 32 with the MAC, grow to 48.
  if (total > capacity) return QC_ERR_BUFFER_TOO_SMALL;
  size_t added = 0;
  // The engine's own count has to agree with total, which is the size checked against capacity and
  // passed to the cipher.
  if (!setTlsHeader(engineOf(state), header, &added) || added != total - length) return QC_ERR_ENGINE;
  if (EVP_Cipher(engineOf(state), buffer, buffer, total) <= 0) return QC_ERR_ENGINE;
  *sealedLength = total;
  return 0;
}

// The fragment length comes from the last decrypted byte, which holds the padding count: a
// 128-byte record ending in 7 gives 128 - 20 - 1 - 7 = 100. That byte is read only after the
// engine has accepted the record, since an arbitrary value could make the subtraction wrap.
int QC_TLS_AES128_SHA1_Open(QC_CIPHER_STATE *state, const unsigned char *header, unsigned char *buffer,
                            uint32_t length, uint32_t *plainLength) {
  if (plainLength == nullptr) return QC_ERR_INVALID_ARGUMENT;
  if (int rc = tlsState(state, header, buffer, kTlsOpen); rc != 0) return rc;
  // The minimum of 21 is the MAC plus the padding-length byte; together with the whole-block rule
  // the shortest record is 32 bytes.
  if (headerLength(header) != length || length % kAesBlock != 0 || length < kSha1Length + 1) return QC_ERR_BAD_LENGTH;
  // setTlsHeader needs somewhere to put the count, but only sealing uses it.
  size_t added = 0;
  if (!setTlsHeader(engineOf(state), header, &added)) return QC_ERR_ENGINE;
  // The engine checks padding and MAC together, in time that does not depend on which failed.
  if (EVP_Cipher(engineOf(state), buffer, buffer, length) <= 0) return QC_ERR_BAD_RECORD;
  *plainLength = length - kSha1Length - 1 - buffer[length - 1];
  return 0;
}

int QC_Cipher_State_IV(QC_CIPHER_STATE *state, unsigned char *iv, uint32_t ivLength, int set) {
  if (state == nullptr || iv == nullptr) return QC_ERR_INVALID_ARGUMENT;
  // RC4 streams have no IV to read or replace.
  if (state->engine == nullptr || state->reserved == kStream) return QC_ERR_BAD_STATE;
  if (ivLength != QC_Cipher_BlockLength(state->algorithm)) return QC_ERR_BAD_LENGTH;
  EVP_CIPHER_CTX *ctx = engineOf(state);
  // Null cipher and key with direction -1 keep the key schedule and direction, so only the IV
  // changes. When reading, iv is the output and receives the chain's current value, not the one
  // given at init.
  const bool ok = set ? EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, -1, nullptr) == 1
                      : EVP_CIPHER_CTX_get_updated_iv(ctx, iv, ivLength) == 1;
  return ok ? 0 : QC_ERR_ENGINE;
}

// Zero-filling drops the freed pointer, so a second release does nothing and a later update
// returns QC_ERR_BAD_STATE.
void QC_Cipher_State_Free(QC_CIPHER_STATE *state) {
  if (state == nullptr) return;
  EVP_CIPHER_CTX_free(engineOf(state));  // also wipes the key schedule
  *state = QC_CIPHER_STATE{};
}

}  // extern "C"
