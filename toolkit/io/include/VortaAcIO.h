// The I/O and buffer toolkit: memory, byte buffers, hexadecimal and Base64 texts, files and
// directories, sockets and text codecs. Plain C functions; every int result is 0 on success and a
// toolkit error code (VortaAcError.h) on failure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "omk_export.h"
#include "VortaAcError.h"

OMK_EXTERN_C_BEGIN

// A byte buffer. An empty buffer has length 0 and a null pointer; the holder owns the bytes.
typedef struct VLT_BIN {
  uint32_t length;
  unsigned char *value;
} VLT_BIN;

// Memory: one heap shared by every deliverable.
OMK_EXPORT void *VLT_malloc(size_t size);
OMK_EXPORT void *VLT_calloc(size_t count, size_t size);
OMK_EXPORT void *VLT_realloc(void *pointer, size_t size);
OMK_EXPORT void VLT_free(void *pointer);
// Overwrites the bytes with zeros in a way the compiler keeps; for passwords, codes and keys.
OMK_EXPORT void VLT_Memory_Wipe(void *pointer, size_t length);
// 1 when the bytes are equal, else 0, in a time that depends on the length only; for secrets.
// Zero bytes are equal; a null pointer with a non-zero length is not.
OMK_EXPORT int VLT_Memory_Equal(const void *a, const void *b, size_t length);

// Buffers.
OMK_EXPORT VLT_BIN *VLT_BIN_New(void);
OMK_EXPORT int VLT_BIN_Set(VLT_BIN *bin, const unsigned char *bytes, uint32_t length);
OMK_EXPORT int VLT_BIN_Copy(VLT_BIN *destination, const VLT_BIN *source);
// Zero-fills and releases the bytes; the record stays the holder's.
OMK_EXPORT void VLT_BIN_Reset(VLT_BIN *bin);
// Reset, then release the record; null is accepted.
OMK_EXPORT void VLT_BIN_Free(VLT_BIN *bin);

// Hexadecimal: upper-case digits out, either case in. Texts are released with VLT_free.
OMK_EXPORT int VLT_BinToHex(const unsigned char *bytes, uint32_t length, char **text);
OMK_EXPORT int VLT_HexToBin(const char *text, unsigned char **bytes, uint32_t *length);

// Base64, standard alphabet with "=" padding.
OMK_EXPORT int VLT_BinToBase64(const VLT_BIN *bin, char **text);
OMK_EXPORT int VLT_Base64ToBin(const char *text, VLT_BIN *bin);

// Files and directories. Paths are Windows-style texts in the ANSI code page (UTF-8 here) and go
// through the platform's path translation.
enum { VLT_FILE_KIND_DIRECTORY = 1, VLT_FILE_KIND_REGULAR = 2, VLT_FILE_KIND_OTHER = 4 };
typedef struct VLT_FILE_STAT {
  int32_t kind;  // VLT_FILE_KIND_*; symbolic links are followed
  uint64_t size;
  int64_t modified;  // seconds since 1970-01-01 UTC
} VLT_FILE_STAT;
OMK_EXPORT int VLT_File_Stat(const char *path, VLT_FILE_STAT *stat);
// A non-zero handle, or 0 on failure.
OMK_EXPORT intptr_t VLT_File_OpenDIR(const char *path);
// The next bare entry name (owned by the handle, valid until the next call), or null at the end.
// "." and ".." come first, then the entries in ascending order without regard to ASCII case.
OMK_EXPORT const char *VLT_File_ReadDIR(intptr_t handle);
OMK_EXPORT void VLT_File_CloseDIR(intptr_t handle);
OMK_EXPORT int VLT_File_ReadBin(VLT_BIN *bin, const char *path);
// The same for a file of at most `maximum` bytes: a larger one gives VLT_ERR_IO_TOO_LONG, found
// before anything is read, and no more than `maximum` bytes are ever held.
OMK_EXPORT int VLT_File_ReadBinMax(VLT_BIN *bin, const char *path, uint32_t maximum);
OMK_EXPORT int VLT_File_WriteBin(const char *path, const VLT_BIN *bin);

// Sockets. A socket is an int descriptor; -1 means none.
OMK_EXPORT int VLT_Socket_Initialize(void);
OMK_EXPORT int VLT_Socket_Finalize(void);
// Connects by host name (IPv4 or IPv6). timeoutSeconds bounds the connect and each receive.
OMK_EXPORT int VLT_Socket_ClientEx(const char *host, uint16_t port, int timeoutSeconds);
OMK_EXPORT int VLT_Socket_SendAll(int socket, const unsigned char *bytes, uint32_t length);
// The count received (0 when the peer closed), or a negative value on failure.
OMK_EXPORT int VLT_Socket_Recv(int socket, unsigned char *buffer, uint32_t maximum);
OMK_EXPORT void VLT_Socket_Close(int socket);

// Bracket every HTTP exchange; nothing depends on them.
OMK_EXPORT void VLT_Trace_Initialize(void);
OMK_EXPORT void VLT_Trace_Finalize(void);

// Text codecs between the ANSI code page and UTF-8. Texts are released with VLT_free.
OMK_EXPORT int VLT_EncodeUTF8(const char *ansi, char **utf8, uint32_t *length);
OMK_EXPORT int VLT_DecodeUTF8(const char *utf8, uint32_t length, char **ansi);

OMK_EXTERN_C_END
