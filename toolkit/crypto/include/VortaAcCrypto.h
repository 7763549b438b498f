// The crypto library under the SSL library: hashes with copyable running states, HMAC, CBC block
// ciphers without added padding, RC4 streams, random bytes and RSA public-key encryption with
// PKCS#1 v1.5 padding. Plain C functions; every int result is 0 on success and a QC_ERR_* code
// otherwise. Output buffers come with a uint32_t *length that holds their capacity on the way in
// and the count written on the way out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "omk_export.h"

OMK_EXTERN_C_BEGIN

// Error codes (the library's range is 2500-2699).
enum QC_ERROR {
  QC_ERR_INVALID_ARGUMENT = 2501,   // a required pointer is missing or a value is out of range
  QC_ERR_UNKNOWN_ALGORITHM = 2502,  // hash or cipher number not known
  QC_ERR_BUFFER_TOO_SMALL = 2503,   // the output capacity is below what the result needs
  QC_ERR_BAD_LENGTH = 2504,         // key, IV or data length does not suit the algorithm
  QC_ERR_NO_MEMORY = 2505,
  QC_ERR_ENGINE = 2506,             // the underlying cipher engine failed
  QC_ERR_RANDOM = 2507,             // no random bytes could be drawn
  QC_ERR_RSA = 2508,                // RSA key or encryption failure
  QC_ERR_UNSUPPORTED_MODE = 2509,   // cipher mode or parameter flag not supported
  QC_ERR_BAD_STATE = 2510,          // state not initialised, or initialised for another algorithm
  QC_ERR_BAD_RECORD = 2511,         // a record's MAC or padding does not verify
};

// Algorithm numbers.
enum {
  QC_HASH_MD5 = 2,
  QC_HASH_SHA1 = 4,
  QC_HASH_HAS160 = 5,
};
enum {
  QC_CIPHER_AES128 = 1,
  QC_CIPHER_DES = 4,
  QC_CIPHER_RC4 = 7,
  QC_CIPHER_SEED = 9,
  QC_CIPHER_3DES_EDE = 11,
};
enum { QC_MODE_CBC = 2 };
// Parameter flag: one pass over whole blocks, nothing added or removed.
enum { QC_CIPHER_FLAG_NO_PADDING = 1 };

enum {
  QC_MAX_DIGEST_LENGTH = 20,
  QC_HASH_BLOCK_LENGTH = 64,  // every hash here works on 64-byte blocks
  QC_MAX_BLOCK_LENGTH = 16,   // largest cipher block (AES, SEED)
};

// A running hash. Plain bytes: a state copied byte for byte continues independently, so one
// running hash can be finished twice. The contents are private to the library.
typedef struct QC_HASH_STATE {
  int32_t algorithm;
  uint32_t reserved;
  union {
    uint64_t align;
    unsigned char bytes[128];
  } opaque;
} QC_HASH_STATE;

// A running HMAC: the inner hash and the outer hash already keyed. Byte-copyable as above.
typedef struct QC_HMAC_STATE {
  int32_t algorithm;
  uint32_t reserved;
  QC_HASH_STATE inner;
  QC_HASH_STATE outer;
} QC_HMAC_STATE;

// CBC parameters: mode QC_MODE_CBC, the IV (one block) and flag QC_CIPHER_FLAG_NO_PADDING.
typedef struct QC_CIPHER_PARAM {
  int32_t mode;
  const unsigned char *iv;
  uint32_t ivLength;
  int32_t flag;
} QC_CIPHER_PARAM;

// A running cipher: an RC4 stream, a keyed CBC chain or a TLS record cipher. Owns an engine object:
// release it with QC_Cipher_State_Free. Not copyable; a zero-filled state is "not initialised".
typedef struct QC_CIPHER_STATE {
  int32_t algorithm;
  uint32_t reserved;
  void *engine;
} QC_CIPHER_STATE;

// A non-negative big integer as 32-bit words, least significant first.
typedef struct QC_BIGINT {
  uint32_t count;     // words in use
  uint32_t capacity;  // words allocated
  uint32_t *words;
} QC_BIGINT;

// An RSA public key; its contents are private to the library.
typedef struct QC_RSA_PUBLICKEY QC_RSA_PUBLICKEY;

// Hashes (QC_HASH_*).
// Digest length of an algorithm number, 0 when the number is unknown.
OMK_EXPORT uint32_t QC_Hash_Length(int algorithm);
// Starts a running hash of the given algorithm in state.
OMK_EXPORT int QC_Hash_Init(QC_HASH_STATE *state, int algorithm);
// Adds length bytes of data; length 0 (with data null) is allowed.
OMK_EXPORT int QC_Hash_Update(QC_HASH_STATE *state, const unsigned char *data, uint32_t length);
// Writes the digest; the state is spent afterwards (finish a copy to keep it running).
OMK_EXPORT int QC_Hash_Final(QC_HASH_STATE *state, unsigned char *digest, uint32_t *length);

// HMAC (RFC 2104) over one of the hashes; keys longer than 64 bytes are hashed first.
// Starts an HMAC with the key in state.
OMK_EXPORT int QC_HMAC_Init(QC_HMAC_STATE *state, const unsigned char *key, uint32_t keyLength, int algorithm);
// Adds length bytes of data.
OMK_EXPORT int QC_HMAC_Update(QC_HMAC_STATE *state, const unsigned char *data, uint32_t length);
// Writes the MAC; the state is spent afterwards.
OMK_EXPORT int QC_HMAC_Final(QC_HMAC_STATE *state, unsigned char *mac, uint32_t *length);

// Block ciphers (QC_CIPHER_AES128, _DES, _SEED, _3DES_EDE) in CBC mode without padding: the input is
// a whole number of blocks and the output has the same length. Input and output may be the same
// buffer. Key lengths: AES and SEED 16, DES 8, 3DES 24 (or 16 for two-key EDE).
// Block length of a block cipher number, 0 for RC4 and unknown numbers.
OMK_EXPORT uint32_t QC_Cipher_BlockLength(int algorithm);
// One CBC encryption pass.
OMK_EXPORT int QC_Cipher_Encrypt(unsigned char *out, uint32_t *outLength, const unsigned char *in, uint32_t inLength,
                                 const unsigned char *key, uint32_t keyLength, int algorithm,
                                 const QC_CIPHER_PARAM *param);
// One CBC decryption pass.
OMK_EXPORT int QC_Cipher_Decrypt(unsigned char *out, uint32_t *outLength, const unsigned char *in, uint32_t inLength,
                                 const unsigned char *key, uint32_t keyLength, int algorithm,
                                 const QC_CIPHER_PARAM *param);

// Stream cipher QC_CIPHER_RC4 (16-byte key). One state per direction; the same state runs on.
// Starts a stream in state (released first if it held one).
OMK_EXPORT int QC_Cipher_Encrypt_Init(QC_CIPHER_STATE *state, const unsigned char *key, uint32_t keyLength,
                                      int algorithm);
// Encrypts length bytes into out (which may be in).
OMK_EXPORT int QC_Cipher_Encrypt_Update(QC_CIPHER_STATE *state, unsigned char *out, const unsigned char *in,
                                        uint32_t length);
// Decrypts length bytes into out (which may be in); for RC4 the same as encryption.
OMK_EXPORT int QC_Cipher_Decrypt_Update(QC_CIPHER_STATE *state, unsigned char *out, const unsigned char *in,
                                        uint32_t length);
// Releases the stream's engine and zero-fills the state; null or an empty state is accepted.
OMK_EXPORT void QC_Cipher_State_Free(QC_CIPHER_STATE *state);

// A block cipher in CBC mode keyed once: the state holds the key schedule and the running IV, so
// each QC_Cipher_Encrypt_Update (encrypt 1) or QC_Cipher_Decrypt_Update (encrypt 0) continues the
// chain where the previous one stopped, over whole blocks. The IV comes from param as above.
OMK_EXPORT int QC_Cipher_CBC_Init(QC_CIPHER_STATE *state, const unsigned char *key, uint32_t keyLength,
                                  int algorithm, const QC_CIPHER_PARAM *param, int encrypt);

// TLS 1.0 record protection with AES-128-CBC and HMAC-SHA1 in one pass over the data, where the
// engine has such a pass; QC_ERR_UNSUPPORTED_MODE when it has not (do the MAC and the CBC passes
// separately then). The IV runs on from record to record as in a CBC state.
enum { QC_TLS_HEADER_LENGTH = 13 };  // sequence (8), type, version (2), length (2)
// Starts a state with a 16-byte key, a 16-byte IV and a 20-byte MAC secret, for sealing (encrypt 1)
// or opening (encrypt 0) records.
OMK_EXPORT int QC_TLS_AES128_SHA1_Init(QC_CIPHER_STATE *state, const unsigned char *key, const unsigned char *iv,
                                       const unsigned char *macSecret, int encrypt);
// Seals the length-byte fragment at the start of buffer (capacity bytes) in place: MAC over header
// and fragment, padding, encryption; *sealedLength receives the record length. header's length
// field holds length. QC_ERR_BUFFER_TOO_SMALL when the record does not fit.
OMK_EXPORT int QC_TLS_AES128_SHA1_Seal(QC_CIPHER_STATE *state, const unsigned char *header, unsigned char *buffer,
                                       uint32_t length, uint32_t capacity, uint32_t *sealedLength);
// Decrypts a record of length bytes (a whole number of blocks, at least 21) in place and checks
// every padding byte and the MAC in constant time; *plainLength receives the fragment length.
// header's length field holds the record length. QC_ERR_BAD_RECORD when padding or MAC is wrong;
// QC_ERR_UNSUPPORTED_MODE, with nothing done, for a header version above 3.1 (whose records carry
// an explicit IV to the engine).
OMK_EXPORT int QC_TLS_AES128_SHA1_Open(QC_CIPHER_STATE *state, const unsigned char *header, unsigned char *buffer,
                                       uint32_t length, uint32_t *plainLength);
// Reads (set 0) or replaces (set 1) the running IV of a CBC or TLS record state.
OMK_EXPORT int QC_Cipher_State_IV(QC_CIPHER_STATE *state, unsigned char *iv, uint32_t ivLength, int set);

// Fills buffer with length random bytes from the system generator.
OMK_EXPORT int QC_GetRandom(unsigned char *buffer, uint32_t length);

// Big integers and RSA public keys.
// A new zero integer with room for words 32-bit words, or null when memory is exhausted.
OMK_EXPORT QC_BIGINT *QC_BigInt_New(uint32_t words);
// Zero-fills and releases an integer; null is accepted.
OMK_EXPORT void QC_BigInt_Free(QC_BIGINT *number);
// Reads big-endian bytes into number, growing it when needed (leading zero bytes are allowed).
OMK_EXPORT int QC_PKCS1_OS2IP(QC_BIGINT *number, const unsigned char *bytes, uint32_t length);
// Builds a public key from modulus and exponent into *key (to be released with QC_RSA_PublicKey_Free).
OMK_EXPORT int QC_RSA_PublicKey_New(QC_RSA_PUBLICKEY **key, const QC_BIGINT *modulus, const QC_BIGINT *exponent);
// Releases a key; null is accepted.
OMK_EXPORT void QC_RSA_PublicKey_Free(QC_RSA_PUBLICKEY *key);
// Length of the key's modulus in bytes (the length of a ciphertext), 0 for null.
OMK_EXPORT uint32_t QC_RSA_PublicKey_Length(const QC_RSA_PUBLICKEY *key);
// RSA encryption of in with PKCS#1 v1.5 type 2 padding; out receives modulus-length bytes.
OMK_EXPORT int QC_PKCS1_V15_Encrypt(unsigned char *out, uint32_t *outLength, const unsigned char *in,
                                    uint32_t inLength, const QC_RSA_PUBLICKEY *key);

// Memory helpers for secrets.
// Overwrites length bytes with zeros in a way the compiler keeps.
OMK_EXPORT void QC_Memory_Wipe(void *pointer, size_t length);
// 1 when the two ranges hold the same bytes, 0 otherwise, taking the same time for any contents.
OMK_EXPORT int QC_Memory_Equal(const void *a, const void *b, size_t length);

OMK_EXTERN_C_END
