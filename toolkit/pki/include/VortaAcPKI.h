// The PKI toolkit: hashing, symmetric and RSA cryptography, certificate decoding and path
// validation, PKCS#8 encrypted private keys (the NPKI schemes included), PKCS#12, PKCS#7 and the
// certificate information record. Plain C functions over VLT_BIN buffers (VortaAcIO.h); every int
// result is 0 on success and one of the VLT_ERR_PKI_* codes below on failure. Output buffers are
// the caller's VLT_BIN records: a function replaces their bytes only on success.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "VortaAcIO.h"
#include "omk_export.h"

OMK_EXTERN_C_BEGIN

// ---------------------------------------------------------------------------------------------
// Error codes (2100-2499).
enum VLT_PKI_ERROR {
  VLT_ERR_PKI_INVALID_ARGUMENT = 2100,  // null pointer, empty buffer, wrong selector value
  VLT_ERR_PKI_NO_MEMORY = 2101,
  VLT_ERR_PKI_UNSUPPORTED_ALGORITHM = 2102,  // algorithm, scheme, mode or padding not offered
  VLT_ERR_PKI_BAD_ENCODING = 2103,           // malformed or truncated DER
  VLT_ERR_PKI_BAD_PASSWORD = 2104,           // the password does not open the key or the file
  VLT_ERR_PKI_CRYPTO = 2105,                 // the cryptographic engine failed
  VLT_ERR_PKI_PROVIDER = 2106,               // a cipher provider (SEED) could not be loaded
  VLT_ERR_PKI_BAD_KEY = 2107,                // a key of the wrong kind or size, or unusable
  VLT_ERR_PKI_BAD_CERTIFICATE = 2108,        // not an X.509 certificate
  VLT_ERR_PKI_BAD_LENGTH = 2109,             // key, IV or data of a length the operation refuses
  VLT_ERR_PKI_DECRYPT = 2110,                // decryption or its padding failed
  VLT_ERR_PKI_ENCRYPT = 2111,
  VLT_ERR_PKI_SIGN = 2112,
  VLT_ERR_PKI_BAD_SIGNATURE = 2113,          // a signature does not verify
  VLT_ERR_PKI_PATH_UNTRUSTED = 2114,         // no path to a trusted certificate
  VLT_ERR_PKI_PATH_EXPIRED = 2115,           // a certificate of the path is outside its validity
  VLT_ERR_PKI_PATH_SIGNATURE = 2116,         // a signature of the path does not verify
  VLT_ERR_PKI_PATH_FAILED = 2117,            // the path is invalid for another reason
  VLT_ERR_PKI_PFX_MAC = 2118,                // PKCS#12 integrity check failed (wrong password)
  VLT_ERR_PKI_PFX_CONTENT = 2119,            // PKCS#12 holds nothing we can return
  VLT_ERR_PKI_TOO_LARGE = 2120,              // an input beyond the toolkit's limits
};

// ---------------------------------------------------------------------------------------------
// Selector values.

// Hash algorithms (VLT_CSP_Hash, VLT_PKC_GetHashAlg, VLT_PKCS7_EncodeSigned).
enum {
  VLT_HASH_MD5 = 2,
  VLT_HASH_SHA1 = 4,
  VLT_HASH_SHA256 = 6,
  VLT_HASH_SHA384 = 7,
  VLT_HASH_SHA512 = 8,
};

// Symmetric algorithms of VLT_CSP_Encrypt / Decrypt: both AES numbers are AES-128 (16-byte key,
// PKCS#7 padding); ARIA-256 (RFC 5794, 32-byte key) takes PKCS#7 padding or none.
enum {
  VLT_SYM_AES128 = 1,
  VLT_SYM_AES128_ENVELOPE = 8,
  VLT_SYM_ARIA256 = 20,
};
enum { VLT_SYM_MODE_CBC = 2 };
enum { VLT_SYM_PAD_NONE = 1, VLT_SYM_PAD_PKCS7 = 2 };

// RSA schemes.
enum {
  VLT_RSA_PKCS1_V15_ENCRYPT = 1,  // VLT_CSP_PublicEncrypt / PrivateDecrypt
  VLT_RSA_PKCS1_V15_RAW_SIGN = 9,  // VLT_CSP_Compute/VerifySignature: PKCS#1 v1.5 type 1 padding
                                   // over the given bytes, no DigestInfo (the SSL MD5+SHA-1 digest)
};

// Public-key algorithms of keys and certificates.
enum {
  VLT_PKEY_OTHER = 0,
  VLT_PKEY_RSA = 1,
  VLT_PKEY_KCDSA = 2,
  VLT_PKEY_EC = 3,
};

// ASN.1 types of VLT_ASN_*.
enum {
  VLT_ASN_SUBJECT_PUBLIC_KEY_INFO = 134,
  VLT_ASN_CERTIFICATE = 136,
};

// Option word of VLT_PVD_VerifyCertPath: signatures and validity periods of the chain up to a
// trusted certificate; no revocation.
enum { VLT_PVD_CHECK_SIGNATURE_AND_VALIDITY = 4 };

// PKCS#12 protection selector: certificates in a PBES2 (PBKDF2-HMAC-SHA256, AES-256-CBC, 2048
// iterations) encrypted safe, keys as shrouded key bags holding the EncryptedPrivateKeyInfo handed
// in, MAC HMAC-SHA256 with 2048 iterations.
enum { VLT_PKCS12_PBES2_AES256 = 6 };

// PKCS#8 encryption schemes of VLT_PKCS8_EncodeEncPrivKeyInfo (the decoder reads them all).
enum {
  VLT_PKCS8_SEED_CBC_WITH_SHA1 = 1,  // NPKI seedCBCWithSHA1, 1.2.410.200004.1.15
  VLT_PKCS8_PBES2_SEED = 2,          // PBES2, PBKDF2 without PRF field (HMAC-SHA1) and key length,
                                     // SEED-CBC: the form NPKI authorities issue
  VLT_PKCS8_PBES2_AES256_SHA256 = 3, // PBES2, PBKDF2-HMAC-SHA256, AES-256-CBC
  VLT_PKCS8_PBES1_3DES = 4,          // pbeWithSHA1And3-KeyTripleDES-CBC
};

// ---------------------------------------------------------------------------------------------
// Records.

// A decrypted private key: the PrivateKeyInfo exactly as it was decrypted. Its bytes are wiped when
// the record is reset or freed. A record on the stack starts zeroed and is released with
// VLT_PrivateKey_Reset.
typedef struct VLT_PRIVATE_KEY {
  int32_t algorithm;       // VLT_PKEY_*
  VLT_BIN privateKeyInfo;  // PrivateKeyInfo DER
} VLT_PRIVATE_KEY;

OMK_EXPORT VLT_PRIVATE_KEY *VLT_PrivateKey_New(void);
OMK_EXPORT void VLT_PrivateKey_Reset(VLT_PRIVATE_KEY *key);
OMK_EXPORT void VLT_PrivateKey_Free(VLT_PRIVATE_KEY *key);  // null accepted

// Parameters of VLT_CSP_Encrypt / Decrypt. The IV buffer may be longer than the cipher's block;
// its first block is used.
typedef struct VLT_CSP_PARAM {
  int32_t mode;       // VLT_SYM_MODE_CBC
  const VLT_BIN *iv;  // not owned
  int32_t padding;    // VLT_SYM_PAD_PKCS7 or VLT_SYM_PAD_NONE
} VLT_CSP_PARAM;

// A decoded certificate (type 136) or SubjectPublicKeyInfo (type 134), made by VLT_ASN_DecodePDU
// and released with VLT_ASN_FreePDU. subjectPublicKey is what VLT_CSP_PublicEncrypt and
// VLT_CSP_VerifySignature take.
typedef struct VLT_ASN_PDU {
  int32_t type;                  // VLT_ASN_CERTIFICATE or VLT_ASN_SUBJECT_PUBLIC_KEY_INFO
  VLT_BIN der;                   // the decoded structure's own DER (trailing bytes dropped)
  VLT_BIN subjectPublicKey;      // SubjectPublicKeyInfo DER
  int32_t publicKeyAlgorithm;    // VLT_PKEY_*
  int32_t publicKeyBits;         // key size in bits (0 when the algorithm is not known)
} VLT_ASN_PDU;

// A list of certificates (DER) for path validation.
typedef struct VLT_PVD_OBJECT_LIST VLT_PVD_OBJECT_LIST;

OMK_EXPORT VLT_PVD_OBJECT_LIST *VLT_PVD_ObjectList_New(void);
OMK_EXPORT void VLT_PVD_ObjectList_Free(VLT_PVD_OBJECT_LIST *list);  // null accepted
// Adds a copy of one DER certificate; VLT_ERR_PKI_BAD_CERTIFICATE when it does not decode.
OMK_EXPORT int VLT_PVD_ObjectList_Add(VLT_PVD_OBJECT_LIST *list, const VLT_BIN *certificate);

typedef struct VLT_PVD_REQUEST {
  const VLT_BIN *target;                     // the certificate to validate, DER
  const VLT_PVD_OBJECT_LIST *trusted;        // trust anchors
  const VLT_PVD_OBJECT_LIST *intermediates;  // may be null
} VLT_PVD_REQUEST;

typedef struct VLT_PVD_OPTIONS {
  uint32_t checks;     // VLT_PVD_CHECK_SIGNATURE_AND_VALIDITY
  uint32_t reserved;   // 0
  int64_t checkTime;   // 0: now; else seconds since 1970-01-01 UTC
} VLT_PVD_OPTIONS;

// One node of the PKCS#12 pair list: the key as a PKCS#8 EncryptedPrivateKeyInfo (DER), the
// certificate (DER). Either buffer may be empty in a decoded list.
typedef struct PFXBag {
  VLT_BIN privateKey;
  VLT_BIN certificate;
  struct PFXBag *next;
} PFXBag;

OMK_EXPORT PFXBag *VLT_PFXBag_New(void);
// Releases a node and every node behind it; key bytes are wiped. Null accepted.
OMK_EXPORT void VLT_PFXBag_Free(PFXBag *list);

// The parsed fields of one X.509 certificate. Texts are NUL-terminated, in the ANSI code page (UTF-8
// on the Linux edition, 949 on a Korean Windows; a character the code page cannot hold reads "?"),
// and never longer than their field: a longer text is cut on a character boundary.
//   names: attribute=value pairs from the most specific to the least, joined by "," without blanks,
//          attribute names cn ou o l st c e serialnumber (others as the dotted OID), values unescaped
//          ("cn=Name,ou=Unit,o=yessign,c=kr");
//   times: local time "YYYY-MM-DD HH:MM:SS";
//   serialText: lower-case hexadecimal of the serial's bytes without the sign byte; serialNumber
//          its low 32 bits;
//   version: 1, 2 or 3;
//   signatureAlgorithm: the long name ("sha256WithRSAEncryption"); subjectKeyAlgorithm "RSA",
//          "KCDSA", "ECDSA" or the dotted OID;
//   subjectPublicKey: upper-case hexadecimal of the subjectPublicKey BIT STRING's contents;
//          publicKeyLength: the key size in bits (the BIT STRING's bits when the algorithm is not
//          known);
//   signature, authorityKeyIdentifier, subjectKeyIdentifier: upper-case hexadecimal;
//   keyUsageDescription: the names of the bits set, in bit order, joined by ", "
//          ("digitalSignature, nonRepudiation"); keyUsage: the bit mask (0x80 digitalSignature,
//          0x40 nonRepudiation, 0x20 keyEncipherment, ... 0x8000 decipherOnly); 0 without the
//          extension;
//   policyCount, policyIdentifier (first policy, dotted), cpsUri and userNotice (explicit text) of
//          the first policy that has them;
//   subjectAltName, issuerAltName, crlDistributionPoints: general names joined by ", ":
//          "email:", "DNS:", "URI:", "IP:", "dirName:" + name, "RID:" + OID, "otherName:" + OID,
//          and "identifyData:" + real name for the NPKI identifyData;
//   vidHashAlgorithm ("sha256", "sha1", ...) and vid (upper-case hexadecimal) from the identifyData;
//   basicConstraints: "CA:TRUE" or "CA:FALSE", then ", pathlen:N" when present;
//   extendedKeyUsage: long names of the purposes (dotted OID when unknown) joined by ", ";
//   authorityInfoAccess: "OCSP - URI:..." / "CA Issuers - URI:..." joined by ", ";
//   netscapeCertType: "SSL Client", "SSL Server", "S/MIME", "Object Signing", "SSL CA",
//          "S/MIME CA", "Object Signing CA" joined by ", ".
typedef struct CertInfo {
  int32_t version;
  uint32_t serialNumber;
  char serialText[41];
  char signatureAlgorithm[50];
  char issuer[1024];
  char validFrom[50];
  char validTo[50];
  char subject[1024];
  char subjectKeyAlgorithm[50];
  char subjectPublicKey[1027];
  int32_t publicKeyLength;
  char signature[1024];
  char authorityKeyIdentifier[80];
  char subjectKeyIdentifier[80];
  char keyUsageDescription[200];
  int32_t keyUsage;
  char privateKeyUsagePeriodFrom[50];
  char privateKeyUsagePeriodTo[50];
  int32_t policyCount;
  char policyIdentifier[1024];
  char cpsUri[201];
  char userNotice[201];
  char subjectAltName[1024];
  char vidHashAlgorithm[50];
  char vid[65];
  char issuerAltName[1024];
  char basicConstraints[80];
  char extendedKeyUsage[1024];
  char crlDistributionPoints[1024];
  char authorityInfoAccess[1024];
  char netscapeCertType[267];
} CertInfo;

// ---------------------------------------------------------------------------------------------
// Cryptographic service.

// out = the digest of in (algorithm VLT_HASH_*).
OMK_EXPORT int VLT_CSP_Hash(VLT_BIN *out, const VLT_BIN *in, int algorithm);

// Symmetric encryption (VLT_SYM_*); param gives mode, IV and padding. Without padding the input
// must be whole blocks.
OMK_EXPORT int VLT_CSP_Encrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_BIN *key, int algorithm,
                               const VLT_CSP_PARAM *param);
OMK_EXPORT int VLT_CSP_Decrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_BIN *key, int algorithm,
                               const VLT_CSP_PARAM *param);

OMK_EXPORT int VLT_CSP_GenerateRandom(VLT_BIN *out, uint32_t count);

// RSA PKCS#1 v1.5 encryption to a SubjectPublicKeyInfo (DER); scheme VLT_RSA_PKCS1_V15_ENCRYPT,
// option 0.
OMK_EXPORT int VLT_CSP_PublicEncrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_BIN *publicKey,
                                     int scheme, int option);
OMK_EXPORT int VLT_CSP_PrivateDecrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_PRIVATE_KEY *key,
                                      int scheme, int option);

// A private key decoded once for many operations (a server's key): decoding costs more than one
// RSA operation. Thread-safe to use from several threads at once. Made from a record, released
// with VLT_PreparedKey_Free (null accepted).
typedef struct VLT_PREPARED_KEY VLT_PREPARED_KEY;
OMK_EXPORT int VLT_PreparedKey_New(VLT_PREPARED_KEY **prepared, const VLT_PRIVATE_KEY *key);
OMK_EXPORT void VLT_PreparedKey_Free(VLT_PREPARED_KEY *prepared);
// VLT_CSP_PrivateDecrypt with a prepared key.
OMK_EXPORT int VLT_CSP_PreparedDecrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_PREPARED_KEY *key, int scheme,
                                       int option);

// Signature (out) over data as given (scheme 9: no DigestInfo is added), and its check.
OMK_EXPORT int VLT_CSP_ComputeSignature(VLT_BIN *signature, const VLT_BIN *data,
                                        const VLT_PRIVATE_KEY *key, int scheme, int option);
OMK_EXPORT int VLT_CSP_VerifySignature(const VLT_BIN *signature, const VLT_BIN *data,
                                       const VLT_BIN *publicKey, int scheme, int option);

// ---------------------------------------------------------------------------------------------
// ASN.1 records.

// *pdu = a new record decoded from der (type VLT_ASN_*). Bytes after the DER structure are ignored.
OMK_EXPORT int VLT_ASN_DecodePDU(VLT_ASN_PDU **pdu, const VLT_BIN *der, int type);
// out = the DER of the record's part of that type: 136 the certificate, 134 its public key.
OMK_EXPORT int VLT_ASN_EncodePDU(VLT_BIN *out, const VLT_ASN_PDU *pdu, int type);
// Releases the record; null accepted.
OMK_EXPORT void VLT_ASN_FreePDU(VLT_ASN_PDU *pdu, int type);

// ---------------------------------------------------------------------------------------------
// Path validation: 0 when request->target chains to a certificate of request->trusted.
OMK_EXPORT int VLT_PVD_VerifyCertPath(const VLT_PVD_REQUEST *request,
                                      const VLT_PVD_OPTIONS *options);

// ---------------------------------------------------------------------------------------------
// PKCS#8. Passwords are bytes as given (no terminator, no conversion).

// 0 exactly when password opens encryptedKey (an EncryptedPrivateKeyInfo; bytes after its DER
// structure are ignored) and the plaintext is one complete PrivateKeyInfo; key then holds it (its
// earlier contents are released).
OMK_EXPORT int VLT_PKCS8_DecodeEncPrivKeyInfo(VLT_PRIVATE_KEY *key, const VLT_BIN *encryptedKey,
                                              const VLT_BIN *password);
// out = the same key under newPassword: same scheme, parameters and iteration count, fresh salt
// (and IV), the exact decrypted bytes re-encrypted; bytes the file carried after the structure are
// kept after it.
OMK_EXPORT int VLT_PKCS8_ChangePassword(VLT_BIN *out, const VLT_BIN *encryptedKey,
                                        const VLT_BIN *newPassword, const VLT_BIN *oldPassword);
// out = privateKeyInfo (DER) encrypted under password with a scheme VLT_PKCS8_* and the iteration
// count (0: 2048), with a fresh salt and IV.
OMK_EXPORT int VLT_PKCS8_EncodeEncPrivKeyInfo(VLT_BIN *out, const VLT_BIN *privateKeyInfo,
                                              const VLT_BIN *password, int scheme,
                                              uint32_t iterations);

// ---------------------------------------------------------------------------------------------
// PKCS#12. The five int arguments are reserved and must be 0.

// out = a PKCS#12 file holding each pair of the list (selector VLT_PKCS12_PBES2_AES256). Nodes with
// neither key nor certificate are skipped; a node with only one of them is refused. A key is stored
// as its DER structure (bytes a key file carries after it stay behind).
OMK_EXPORT int VLT_PKCS12_EncodePFXEx(VLT_BIN *out, int selector, int reserved1, int reserved2,
                                      int reserved3, int reserved4, int reserved5,
                                      const VLT_BIN *password, const PFXBag *bags);
// Fills first (a node the caller made; its contents and any nodes behind it are replaced) and
// appends new nodes behind it, one per key of the file with its certificate, keys as the
// EncryptedPrivateKeyInfo the file holds; *count = the number of nodes filled. Nothing is changed
// on failure: VLT_ERR_PKI_PFX_MAC for a wrong password or a file without a MAC,
// VLT_ERR_PKI_TOO_LARGE for a MAC or safe iteration count over 1,000,000 (refused before any key
// is derived), VLT_ERR_PKI_PFX_CONTENT without a pair.
OMK_EXPORT int VLT_PKCS12_DecodePFXEx(int *count, int reserved1, int reserved2, int reserved3,
                                      int reserved4, int reserved5, const VLT_BIN *pfx,
                                      const VLT_BIN *password, PFXBag *first);

// ---------------------------------------------------------------------------------------------
// PKCS#7.

// out = ContentInfo of type data holding data.
OMK_EXPORT int VLT_PKCS7_EncodeData(VLT_BIN *out, const VLT_BIN *data);
// out = ContentInfo of type signedData over the content of dataContentInfo (a data ContentInfo as
// VLT_PKCS7_EncodeData makes), content and signer certificate included, one signer (hash VLT_HASH_*,
// RSA key). The two int arguments are reserved and must be 0.
OMK_EXPORT int VLT_PKCS7_EncodeSigned(VLT_BIN *out, int hashAlgorithm, const VLT_BIN *dataContentInfo,
                                      const VLT_BIN *signerCertificate, const VLT_PRIVATE_KEY *key,
                                      int reserved1, int reserved2);

// Checks a ContentInfo of type signedData that carries its content and exactly one signer whose
// certificate it includes: 0 when the signature over the content verifies with that certificate's
// key. The certificate itself is not validated against any authority. content and
// signerCertificate (either may be null) receive the signed bytes and the signer's certificate
// (DER). VLT_ERR_PKI_BAD_ENCODING for anything else than such a structure (bytes after it
// included), VLT_ERR_PKI_BAD_SIGNATURE when the signature does not verify.
OMK_EXPORT int VLT_PKCS7_VerifySigned(VLT_BIN *content, VLT_BIN *signerCertificate, const VLT_BIN *signedData);

// *algorithm = the VLT_HASH_* of the certificate's signature algorithm.
OMK_EXPORT int VLT_PKC_GetHashAlg(int *algorithm, const VLT_BIN *certificate);
// subject = the subject name of a certificate (DER) in the form VLT_ExtractCertInfo writes it, but
// in UTF-8 whatever the ANSI code page, uncut, read
// without decoding the rest of the certificate: for a certificate already checked, such as the
// signer VLT_PKCS7_VerifySigned hands back. VLT_ERR_PKI_BAD_CERTIFICATE when no name is found.
OMK_EXPORT int VLT_PKC_GetSubjectName(VLT_BIN *subject, const VLT_BIN *certificate);

// ---------------------------------------------------------------------------------------------
// Certificate information. reserved1 and reserved2 are 0, format is 1. info is filled from zero.
OMK_EXPORT int VLT_ExtractCertInfo(int reserved1, int reserved2, const unsigned char *der,
                                   uint32_t length, int format, CertInfo *info);

OMK_EXTERN_C_END
