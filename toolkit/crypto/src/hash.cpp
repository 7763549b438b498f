// Running hashes. MD5 and SHA-1 keep OpenSSL's plain low-level contexts (no pointers inside), so a
// state can be copied byte for byte; HAS-160 is our own. Each lives in the state's opaque bytes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <new>

#include "VortaAcCrypto.h"
#include "has160.h"

namespace {

// Init builds each context in place inside the opaque bytes, so a context that outgrew them would
// overwrite whatever follows; these checks turn that into a build error.
static_assert(sizeof(MD5_CTX) <= sizeof(QC_HASH_STATE::opaque.bytes));
static_assert(sizeof(SHA_CTX) <= sizeof(QC_HASH_STATE::opaque.bytes));
static_assert(sizeof(qc::Has160Context) <= sizeof(QC_HASH_STATE::opaque.bytes));

// T must be the type that Init created for the state's algorithm, which is why callers switch on
// the algorithm first. The launder is needed because a pointer to the byte array is not itself a
// pointer to the object built there.
template <typename T>
T *context(QC_HASH_STATE *state) {
  return std::launder(reinterpret_cast<T *>(state->opaque.bytes));
}

}  // namespace

extern "C" {

// Doubles as the validity test for algorithm numbers: 0 means unknown, and Update, Final and the
// HMAC functions rely on that.
uint32_t QC_Hash_Length(int algorithm) {
  switch (algorithm) {
    case QC_HASH_MD5:
      return MD5_DIGEST_LENGTH;
    case QC_HASH_SHA1:
    case QC_HASH_HAS160:
      return 20;
    default:
      return 0;
  }
}

int QC_Hash_Init(QC_HASH_STATE *state, int algorithm) {
  if (state == nullptr) return QC_ERR_INVALID_ARGUMENT;
  *state = QC_HASH_STATE{};
  switch (algorithm) {
    case QC_HASH_MD5:
      if (MD5_Init(new (state->opaque.bytes) MD5_CTX) != 1) return QC_ERR_ENGINE;
      break;
    case QC_HASH_SHA1:
      if (SHA1_Init(new (state->opaque.bytes) SHA_CTX) != 1) return QC_ERR_ENGINE;
      break;
    case QC_HASH_HAS160:
      qc::has160Init(*new (state->opaque.bytes) qc::Has160Context);
      break;
    default:
      return QC_ERR_UNKNOWN_ALGORITHM;
  }
  // Stored only once the context is ready, so a failed Init does not leave the state naming an
  // algorithm whose context was never set up.
  state->algorithm = algorithm;
  return 0;
}

int QC_Hash_Update(QC_HASH_STATE *state, const unsigned char *data, uint32_t length) {
  if (state == nullptr || (data == nullptr && length > 0)) return QC_ERR_INVALID_ARGUMENT;
  // An empty update may come with null data, so it stops before the hash code but still reports a
  // state with no known algorithm.
  if (length == 0) return QC_Hash_Length(state->algorithm) ? 0 : QC_ERR_BAD_STATE;
  switch (state->algorithm) {
    case QC_HASH_MD5:
      return MD5_Update(context<MD5_CTX>(state), data, length) == 1 ? 0 : QC_ERR_ENGINE;
    case QC_HASH_SHA1:
      return SHA1_Update(context<SHA_CTX>(state), data, length) == 1 ? 0 : QC_ERR_ENGINE;
    case QC_HASH_HAS160:
      qc::has160Update(*context<qc::Has160Context>(state), data, length);
      return 0;
    default:
      return QC_ERR_BAD_STATE;
  }
}

int QC_Hash_Final(QC_HASH_STATE *state, unsigned char *digest, uint32_t *length) {
  if (state == nullptr || digest == nullptr || length == nullptr) return QC_ERR_INVALID_ARGUMENT;
  uint32_t size = QC_Hash_Length(state->algorithm);
  if (size == 0) return QC_ERR_BAD_STATE;
  // Checked before the hash is finished, so a caller with too small a buffer keeps a usable state
  // and can try again.
  if (*length < size) return QC_ERR_BUFFER_TOO_SMALL;
  int rc = 0;
  switch (state->algorithm) {
    case QC_HASH_MD5:
      rc = MD5_Final(digest, context<MD5_CTX>(state)) == 1 ? 0 : QC_ERR_ENGINE;
      break;
    case QC_HASH_SHA1:
      rc = SHA1_Final(digest, context<SHA_CTX>(state)) == 1 ? 0 : QC_ERR_ENGINE;
      break;
    // Only HAS-160 gets here, since the zero length above has already turned unknown algorithms
    // away.
    default:
      qc::has160Final(*context<qc::Has160Context>(state), digest);
      break;
  }
  // A finished state is spent: its buffered input is not left behind.
  QC_Memory_Wipe(state, sizeof *state);
  if (rc == 0) *length = size;
  return rc;
}

}  // extern "C"
