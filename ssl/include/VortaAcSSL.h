// VortaAcSSL: SSL 3.0 / TLS 1.0 for both roles over a stream socket the caller has connected.
// Plain C functions; every int result is 0 on success or one of the VLT_SSL_ERR_* codes below.
//
// Calling order: VLT_SSL_CreateCTX; VLT_SSL_InitClient or VLT_SSL_InitServer; VLT_SSL_Connect or
// VLT_SSL_Accept, repeated while it answers VLT_SSL_ERR_SOCKET_READ_WAIT or
// VLT_SSL_ERR_SOCKET_WRITE_WAIT; VLT_SSL_Read and VLT_SSL_Write; VLT_SSL_Close; VLT_SSL_DestroyCTX.
// Connect, Accept, Read, Write and Close keep their progress in the context: after a wait code the
// same call is repeated (Write with the same bytes) and continues where it stopped.
//
// A context belongs to one thread at a time; the library keeps no global mutable state.
#pragma once

#include <stdint.h>

#include "VortaAcIO.h"
#include "omk_export.h"

OMK_EXTERN_C_BEGIN

// Error codes (table 1 of VLT_SSL_GetErrorReason). 39101 to 39149 are alert descriptions plus
// 39100.
enum VLT_SSL_ERROR {
  VLT_SSL_OK = 0,
#define VLT_SSL_CODE(name, internal, number, reason) VLT_SSL_ERR_##name = number,
#include "VortaAcSSLCodes.def"
#undef VLT_SSL_CODE
};

// What an I/O callback answers when the call would block.
#define VLT_SSL_IO_WOULD_BLOCK (-105)

// Certificate kinds, from the first byte of a chain's first certificate.
// 1: a DER X.509 certificate (first byte 0x30); 3: first byte 0x01; 5: anything else.
enum { VLT_SSL_CERT_KIND_X509 = 1, VLT_SSL_CERT_KIND_TAG01 = 3, VLT_SSL_CERT_KIND_OTHER = 5 };

// A singly linked list of owned buffers (a certificate chain has the end-entity certificate
// first). Nodes and buffers are made with VLT_SSL_BLIST_New and VLT_SSL_BIN_Set and released with
// VLT_SSL_BLIST_Free.
typedef struct VLT_BLIST {
  VLT_BIN *item;
  struct VLT_BLIST *next;
} VLT_BLIST;

typedef struct VLT_SSL_CTX VLT_SSL_CTX;

// The callback table: 19 slots in this order, any may be null. The context keeps a copy.
// Output buffers (VLT_BIN *) arrive empty; a callback fills them with VLT_BIN_Set and the library
// wipes and releases them. Lists handed out through a VLT_BLIST ** start null; the callback stores
// a new list there (VLT_SSL_BLIST_New, VLT_SSL_BIN_Set), which the library then owns.
typedef struct VLT_SSL_CALLBACKS {
  // 0: 0 accepts the peer's chain; 39142 to 39146 are passed through; anything else fails (39201).
  int (*certcb_verifycertificate)(int peerKind, const VLT_BLIST *chain);
  // 1: the own chain and its kind; receivedCaNames is the CertificateRequest's list or null.
  int (*certcb_getselfcertificate)(unsigned char *ownKind, VLT_BLIST **chain, const VLT_BLIST *receivedCaNames);
  // 2: signs a digest of 36 or 20 bytes; mode 1 for CertificateVerify, 0 for ServerKeyExchange.
  int (*certcb_computesignature)(VLT_BIN *signature, int mode, const VLT_BIN *digest);
  // 3: 0 when the signature over the digest is valid for the certificate's key.
  int (*certcb_verifysignature)(const VLT_BIN *signature, int mode, const VLT_BIN *digest, int peerKind,
                                const VLT_BIN *certificate);
  // 4: RSA PKCS#1 v1.5 encryption of the 48-byte premaster secret (mode 1) to the certificate's key.
  int (*certcb_encryptmessage)(VLT_BIN *out, int mode, const VLT_BIN *premaster, int peerKind,
                               const VLT_BIN *certificate);
  // 5: decryption with the own private key (mode 1).
  int (*certcb_decryptmessage)(VLT_BIN *out, int mode, const VLT_BIN *encrypted);
  // 6: DER distinguished names for a CertificateRequest.
  int (*certcb_getcadnlist)(VLT_BLIST **names);
  // 7: a new session ID of the given length.
  int (*sessioncb_createsession)(VLT_BIN *sessionId, int length);
  // 8: 0 when the session is known; the outputs are filled.
  int (*sessioncb_readsession)(unsigned char version[2], unsigned char suite[2], unsigned char *compression,
                               int *peerKind, VLT_BIN *peerCertificate, VLT_BIN *masterSecret,
                               unsigned char *attribute, const VLT_BIN *sessionId);
  // 9: a completed session; the result is ignored. peerCertificate may be null.
  int (*sessioncb_writesession)(const unsigned char version[2], const VLT_BIN *sessionId,
                                const unsigned char suite[2], unsigned char compression, int peerKind,
                                const VLT_BIN *peerCertificate, const VLT_BIN *masterSecret,
                                unsigned char attribute);
  // 10: never called.
  int (*sessioncb_deletesession)(const VLT_BIN *sessionId);
  // 11 to 13: tracing (see VLT_SSL_CLIENT_OPTIONS.traceLevel).
  void (*tracecb_print)(const char *text);
  void (*tracecb_hexdump)(const unsigned char *bytes, int length);
  void (*tracecb_record)(unsigned char contentType, const unsigned char version[2], const unsigned char length[2],
                         const unsigned char *fragment);
  // 14: reserved, never called.
  void *reserved;
  // 15: never called.
  int (*tempkeycb_getkeypair)(VLT_BIN *modulus, VLT_BIN *exponent);
  // 16: fills the buffer with random bytes; null: the crypto library's generator.
  int (*tempkeycb_getrandom)(unsigned char *buffer, int length);
  // 17, 18: transport. userData is the socket given to Connect or Accept. recv answers the count
  // read, 0 when the peer closed, VLT_SSL_IO_WOULD_BLOCK, or another negative value on failure;
  // send the count written, VLT_SSL_IO_WOULD_BLOCK or a negative value. Null: the socket itself.
  int (*iocb_recv)(intptr_t userData, unsigned char *buffer, int maximum);
  int (*iocb_send)(intptr_t userData, const unsigned char *bytes, int length);
} VLT_SSL_CALLBACKS;

// Cipher-suite option bytes.
enum {
  VLT_SSL_OPT_RSA_NULL_MD5 = 1,
  VLT_SSL_OPT_RSA_NULL_SHA = 2,
  VLT_SSL_OPT_RSA_EXPORT_RC4_40_MD5 = 3,
  VLT_SSL_OPT_RSA_RC4_128_MD5 = 4,
  VLT_SSL_OPT_RSA_RC4_128_SHA = 5,
  VLT_SSL_OPT_RSA_EXPORT_RC2_CBC_40_MD5 = 6,
  VLT_SSL_OPT_RSA_EXPORT_DES40_CBC_SHA = 8,
  VLT_SSL_OPT_RSA_DES_CBC_SHA = 9,
  VLT_SSL_OPT_RSA_3DES_EDE_CBC_SHA = 10,
  VLT_SSL_OPT_RSA_AES_128_CBC_SHA = 11,
  VLT_SSL_OPT_RSA_SEED_CBC_SHA = 109,
  VLT_SSL_OPT_RSA_SEED_CBC_HASH5 = 110,
};
// Compression option byte: method null.
enum { VLT_SSL_OPT_COMPRESSION_NULL = 0 };

// Trace levels: 0 to 2 nothing; 3 every message, ChangeCipherSpec, alert and application-data
// record; 4 and above also every record as it goes over the wire.
typedef struct VLT_SSL_CLIENT_OPTIONS {
  unsigned char suites[16];  // option bytes, preference order; unknown bytes are skipped
  int32_t suiteCount;
  unsigned char compressions[4];
  int32_t compressionCount;  // 0: method null is offered
  unsigned char versionMajor;  // 3
  unsigned char versionMinor;  // 0 SSL 3.0, 1 TLS 1.0
  unsigned char traceLevel;
} VLT_SSL_CLIENT_OPTIONS;

typedef struct VLT_SSL_SERVER_OPTIONS {
  unsigned char suites[16];
  int32_t suiteCount;
  unsigned char compressions[4];
  int32_t compressionCount;
  unsigned char requestClientCertificate;  // 1: send a CertificateRequest
  unsigned char certificateTypes[8];       // e.g. 1 rsa_sign
  int32_t certificateTypeCount;
  unsigned char traceLevel;
} VLT_SSL_SERVER_OPTIONS;

OMK_EXPORT const char *VLT_SSL_GetVersion(void);

OMK_EXPORT VLT_SSL_CTX *VLT_SSL_CreateCTX(void);
OMK_EXPORT int VLT_SSL_InitClient(VLT_SSL_CTX *ctx, const VLT_SSL_CALLBACKS *callbacks,
                                  const VLT_SSL_CLIENT_OPTIONS *options);
OMK_EXPORT int VLT_SSL_InitServer(VLT_SSL_CTX *ctx, const VLT_SSL_CALLBACKS *callbacks,
                                  const VLT_SSL_SERVER_OPTIONS *options);
OMK_EXPORT int VLT_SSL_Connect(VLT_SSL_CTX *ctx, intptr_t socket);
OMK_EXPORT int VLT_SSL_Accept(VLT_SSL_CTX *ctx, intptr_t socket);
// Up to bufferSize bytes of application data; *outLength 0 means the peer sent close_notify.
OMK_EXPORT int VLT_SSL_Read(VLT_SSL_CTX *ctx, unsigned char *buffer, int *outLength, int bufferSize);
OMK_EXPORT int VLT_SSL_Write(VLT_SSL_CTX *ctx, const unsigned char *bytes, int length);
// Sends a close_notify warning alert.
OMK_EXPORT int VLT_SSL_Close(VLT_SSL_CTX *ctx);
// A new context with the same configuration and, for a client, the same session to offer.
OMK_EXPORT VLT_SSL_CTX *VLT_SSL_CopyCTX(const VLT_SSL_CTX *ctx);
// Releases the context and everything it owns, secrets wiped; null is accepted.
OMK_EXPORT void VLT_SSL_DestroyCTX(VLT_SSL_CTX *ctx);

// Table 1 holds the reasons of the codes above; any other code or table gives
// "UnDefined Error Reason".
OMK_EXPORT const char *VLT_SSL_GetErrorReason(int code, int table);

// Buffers (bytes zero-filled before they are released).
OMK_EXPORT VLT_BIN *VLT_SSL_BIN_New(void);
// A copy of the bytes; null for a negative length or missing bytes; empty for length 0.
OMK_EXPORT VLT_BIN *VLT_SSL_BIN_Set(int length, const unsigned char *bytes);
OMK_EXPORT VLT_BIN *VLT_SSL_BIN_Copy(const VLT_BIN *bin);
// a followed by b; a copy of the other when one is null; null when both are.
OMK_EXPORT VLT_BIN *VLT_SSL_BIN_Merge(const VLT_BIN *a, const VLT_BIN *b);
OMK_EXPORT int VLT_SSL_BIN_Reset(VLT_BIN *bin);
OMK_EXPORT void VLT_SSL_BIN_Free(VLT_BIN *bin);

OMK_EXPORT VLT_BLIST *VLT_SSL_BLIST_New(void);
OMK_EXPORT void VLT_SSL_BLIST_Free(VLT_BLIST *list);
OMK_EXPORT VLT_BLIST *VLT_SSL_BLIST_Copy(const VLT_BLIST *list);

OMK_EXTERN_C_END
