// The crypto toolkit's names for the I/O toolkit's wipe and constant-time compare.
#include "VortaAcCrypto.h"
#include "VortaAcIO.h"

extern "C" {

void QC_Memory_Wipe(void *pointer, size_t length) { VLT_Memory_Wipe(pointer, length); }

int QC_Memory_Equal(const void *a, const void *b, size_t length) { return VLT_Memory_Equal(a, b, length); }

}  // extern "C"
