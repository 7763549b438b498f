// VLT_BIN: a length and an owned pointer. Bytes are wiped before release, since buffers carry keys
// and passwords as often as certificates.
#include <openssl/crypto.h>

#include <cstring>

#include "VortaAcIO.h"

extern "C" {

// Keeps a byte buffer and its length together on the toolkit's heap. A record starts zeroed, which
// matters because storing new bytes first releases the old ones. Copying goes through VLT_BIN_Set,
// and both replacing and freeing go through VLT_BIN_Reset, so the wipe happens in one place.
VLT_BIN *VLT_BIN_New(void) { return static_cast<VLT_BIN *>(VLT_calloc(1, sizeof(VLT_BIN))); }

int VLT_BIN_Set(VLT_BIN *bin, const unsigned char *bytes, uint32_t length) {
  if (bin == nullptr || (bytes == nullptr && length != 0)) return VLT_ERR_IO_INVALID_ARGUMENT;
  unsigned char *copy = nullptr;
  if (length != 0) {
    copy = static_cast<unsigned char *>(VLT_malloc(length));
    if (copy == nullptr) return VLT_ERR_IO_NO_MEMORY;
    std::memcpy(copy, bytes, length);
  }
  // The old bytes go only after the copy exists, so a failed allocation leaves bin unchanged and
  // bytes may point into bin's own buffer.
  VLT_BIN_Reset(bin);
  bin->value = copy;
  bin->length = length;
  return 0;
}

int VLT_BIN_Copy(VLT_BIN *destination, const VLT_BIN *source) {
  if (destination == nullptr || source == nullptr) return VLT_ERR_IO_INVALID_ARGUMENT;
  if (destination == source) return 0;
  return VLT_BIN_Set(destination, source->value, source->value == nullptr ? 0 : source->length);
}

void VLT_BIN_Reset(VLT_BIN *bin) {
  if (bin == nullptr) return;
  if (bin->value != nullptr) {
    OPENSSL_cleanse(bin->value, bin->length);
    VLT_free(bin->value);
  }
  bin->value = nullptr;
  bin->length = 0;
}

void VLT_BIN_Free(VLT_BIN *bin) {
  if (bin == nullptr) return;
  VLT_BIN_Reset(bin);
  VLT_free(bin);
}

}  // extern "C"
