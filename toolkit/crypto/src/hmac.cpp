// HMAC (RFC 2104) over the running hashes: the inner and outer hashes are keyed once at Init, so a
// keyed state can be copied and reused for each message.
#include "VortaAcCrypto.h"

extern "C" {

int QC_HMAC_Init(QC_HMAC_STATE *state, const unsigned char *key, uint32_t keyLength, int algorithm) {
  if (state == nullptr || (key == nullptr && keyLength > 0)) return QC_ERR_INVALID_ARGUMENT;
  if (QC_Hash_Length(algorithm) == 0) return QC_ERR_UNKNOWN_ALGORITHM;
  *state = QC_HMAC_STATE{};
  unsigned char block[QC_HASH_BLOCK_LENGTH] = {};
  int rc = 0;
  // A key longer than a block is replaced by its digest; a key of exactly one block is used as it
  // is. Either way the rest of the block stays zero.
  if (keyLength > QC_HASH_BLOCK_LENGTH) {
    QC_HASH_STATE h;
    uint32_t n = sizeof block;
    if ((rc = QC_Hash_Init(&h, algorithm)) == 0 && (rc = QC_Hash_Update(&h, key, keyLength)) == 0) {
      rc = QC_Hash_Final(&h, block, &n);
    }
  } else {
    for (uint32_t i = 0; i < keyLength; ++i) block[i] = key[i];
  }
  if (rc == 0) {
    for (unsigned char &b : block) b ^= 0x36;
    if ((rc = QC_Hash_Init(&state->inner, algorithm)) == 0) rc = QC_Hash_Update(&state->inner, block, sizeof block);
  }
  if (rc == 0) {
    // Turns the inner pad into the outer one without keeping the plain key: a key byte 0x0B became
    // 0x3D above, and 0x3D ^ 0x6A gives 0x57, the same as 0x0B ^ 0x5C.
    for (unsigned char &b : block) b ^= 0x36 ^ 0x5C;
    if ((rc = QC_Hash_Init(&state->outer, algorithm)) == 0) rc = QC_Hash_Update(&state->outer, block, sizeof block);
  }
  QC_Memory_Wipe(block, sizeof block);
  if (rc != 0) {
    QC_Memory_Wipe(state, sizeof *state);
    return rc;
  }
  // Set last, because a non-zero algorithm is what tells Update and Final that both hashes are
  // keyed.
  state->algorithm = algorithm;
  return 0;
}

int QC_HMAC_Update(QC_HMAC_STATE *state, const unsigned char *data, uint32_t length) {
  if (state == nullptr) return QC_ERR_INVALID_ARGUMENT;
  if (state->algorithm == 0) return QC_ERR_BAD_STATE;
  return QC_Hash_Update(&state->inner, data, length);
}

int QC_HMAC_Final(QC_HMAC_STATE *state, unsigned char *mac, uint32_t *length) {
  if (state == nullptr || mac == nullptr || length == nullptr) return QC_ERR_INVALID_ARGUMENT;
  if (state->algorithm == 0) return QC_ERR_BAD_STATE;
  uint32_t size = QC_Hash_Length(state->algorithm);
  // Must precede finishing the inner hash, which spends it; a short buffer therefore leaves the
  // MAC state intact.
  if (*length < size) return QC_ERR_BUFFER_TOO_SMALL;
  unsigned char inner[QC_MAX_DIGEST_LENGTH];
  uint32_t n = sizeof inner;
  int rc = QC_Hash_Final(&state->inner, inner, &n);
  if (rc == 0) rc = QC_Hash_Update(&state->outer, inner, n);
  if (rc == 0) rc = QC_Hash_Final(&state->outer, mac, length);
  QC_Memory_Wipe(inner, sizeof inner);
  // Wiped on failure too, which clears the algorithm, so a caller who wants the key again must
  // have copied the state before this call.
  QC_Memory_Wipe(state, sizeof *state);
  return rc;
}

}  // extern "C"
