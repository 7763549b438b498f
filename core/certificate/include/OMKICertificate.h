// One user certificate set in memory: the signing certificate with its encrypted private key and,
// when present, the key-management certificate with its key. Keys stay PKCS#8
// EncryptedPrivateKeyInfo throughout; password checks and changes work on them, and the set moves
// in and out of PKCS#12.
//
// Every method returns 0 on success or an error code that is also recorded in the shared error
// record (and logged where the code says so).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "OMKErrorState.h"
#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"
#include "omk_export.h"

class MethodTrace;

// Which pair an operation works on: 1 is the key-management pair, every other value the signing
// pair.
enum OMKCertificateUsage : int32_t {
  OMK_SIGN = 0,
  OMK_KM = 1,
};

class OMK_EXPORT OMKICertificate {
 public:
  OMKICertificate();
  ~OMKICertificate();
  OMKICertificate(const OMKICertificate &) = delete;
  OMKICertificate &operator=(const OMKICertificate &) = delete;

  // Loads the given non-empty buffers; an empty or (for the key-management pair) null buffer leaves
  // its slot as it was. signCertificate and signKey must not be null.
  int initialize(VLT_BIN *signCertificate, VLT_BIN *signKey, VLT_BIN *kmCertificate, VLT_BIN *kmKey);
  int initialize(const unsigned char *signCertificate, int signCertificateLength, const unsigned char *signKey,
                 int signKeyLength, const unsigned char *kmCertificate, int kmCertificateLength,
                 const unsigned char *kmKey, int kmKeyLength);

  // 0 when the password opens the signing key (the key-management key is not tried).
  int verifyPassword(const char *password);
  int verifyPasswordWithSecureInput(const char *secureText);
  // Re-encrypts the signing key, then the key-management key, in memory. When the second fails
  // after the first changed, the signing key keeps the new password and the pair is out of step:
  // a caller that writes keys back compares the signing key before and after to tell. An empty
  // new password is refused with OMK_ERR_INVALID_PARAMETER and changes nothing.
  int changePassword(const char *oldPassword, const char *newPassword);
  int changePasswordWithSecureInput(const char *oldSecureText, const char *newSecureText);

  // The stored bytes themselves, valid until the slot is replaced or the object goes; always 0.
  int getCertificateDER(unsigned char **bytes, unsigned int *length);
  int getKeyDER(unsigned char **bytes, unsigned int *length);
  int getKMCertificateDER(unsigned char **bytes, unsigned int *length);
  int getKMKeyDER(unsigned char **bytes, unsigned int *length);
  // A copy of the stored buffer in *out (the caller's).
  int getCertificateDER(VLT_BIN *out);
  int getKeyDER(VLT_BIN *out);
  int getKMCertificateDER(VLT_BIN *out);
  int getKMKeyDER(VLT_BIN *out);

  // *out = a new PKCS#12 file (released with VLT_BIN_Free) holding the signing pair and, when
  // present, the key-management pair, keys as stored.
  int getPKCS12(VLT_BIN **out, const char *password);
  // Replaces the pairs with those of a PKCS#12 file.
  int setPKCS12(VLT_BIN *pfx, const char *password);

  // Field getters: 0 and a value, or -1 when the field is empty (0) and *out untouched. Texts are
  // new copies made with strdup (released with free). They record and log nothing.
  int getVersion(int *out, OMKCertificateUsage usage);
  int getSerialAsUINT(unsigned int *out, OMKCertificateUsage usage);
  int getSerialAsString(char **out, OMKCertificateUsage usage);
  int getSignatureAlgorithmDescription(char **out, OMKCertificateUsage usage);
  int getIssuerRDN(char **out, OMKCertificateUsage usage);
  int getValidityFrom(char **out, OMKCertificateUsage usage);
  int getValidityTo(char **out, OMKCertificateUsage usage);
  int getSubjectRDN(char **out, OMKCertificateUsage usage);
  int getSubjectKeyAlgorithmDescription(char **out, OMKCertificateUsage usage);
  int getSubjectPublicKey(char **out, OMKCertificateUsage usage);
  int getPublicKeyLength(int *out, OMKCertificateUsage usage);
  int getSignature(char **out, OMKCertificateUsage usage);
  int getAuthorityKeyID(char **out, OMKCertificateUsage usage);
  int getSubjectKeyID(char **out, OMKCertificateUsage usage);
  int getKeyUsageDescription(char **out, OMKCertificateUsage usage);
  int getKeyUsage(int *out, OMKCertificateUsage usage);
  int getPrivateKeyUsagePeriodFrom(char **out, OMKCertificateUsage usage);
  int getPrivateKeyUsagePeriodTo(char **out, OMKCertificateUsage usage);
  int getPolicyNum(int *out, OMKCertificateUsage usage);
  int getPolicyID(char **out, OMKCertificateUsage usage);
  int getCPSURI(char **out, OMKCertificateUsage usage);
  int getUserNotice(char **out, OMKCertificateUsage usage);
  int getSubjectAlternativeName(char **out, OMKCertificateUsage usage);
  int getVIDHashAlgorithmDescription(char **out, OMKCertificateUsage usage);
  int getVID(char **out, OMKCertificateUsage usage);
  int getIssuerAlternativeName(char **out, OMKCertificateUsage usage);
  int getBasicConstraints(char **out, OMKCertificateUsage usage);
  int getExtendedKeyUsage(char **out, OMKCertificateUsage usage);
  int getCRLDistributionPoints(char **out, OMKCertificateUsage usage);
  int getAIAs(char **out, OMKCertificateUsage usage);
  int getNetscapeUsageDescription(char **out, OMKCertificateUsage usage);
  // Always sets *out to null and returns 0.
  int getMSFingerPrint(char **out, OMKCertificateUsage usage);

  // One attribute of the signing certificate's issuer (which 1) or subject (any other value):
  // type 0 "cn=", 1 "ou=", 2 "o=", 3 "c="; another type gives the name's first attribute whole.
  // *out is always a new text (strdup, released with free); -1 (recorded, logged) and an empty text
  // when the attribute is missing.
  int extractRDN(int type, int which, char **out);
  // *out = 0 not official, 101 NPKI, 102 GPKI, 103 self-signed accredited CA, 104 self-signed
  // government certificate.
  int getOfficialCertificateType(int *out, OMKCertificateUsage usage);

 private:
  // The six texts of a usage kept in UTF-8.
  enum Utf8Text { kIssuer, kSubject, kSubjectAltName, kIssuerAltName, kUserNotice, kCrlDistributionPoints, kTextCount };
  using Utf8Texts = std::array<std::string, kTextCount>;

  int setCertificateDER(VLT_BIN *der, OMKCertificateUsage usage);
  int setKeyDER(VLT_BIN *key, OMKCertificateUsage usage);
  int extractCertificate(OMKCertificateUsage usage);
  int extractCertificate(VLT_BIN *der, CertInfo *info);
  int encodeUTF8(CertInfo *info, OMKCertificateUsage usage);

  int copySlot(const VLT_BIN &slot, VLT_BIN *out, const char *method);
  // The value of an attribute in a name, as extractRDN finds it; a missing one is recorded and
  // logged from the calling method.
  int findRDN(const std::string &name, int type, std::string &value, const MethodTrace &trace);
  static int slotOf(OMKCertificateUsage usage) { return usage == OMK_KM ? 1 : 0; }
  VLT_BIN *certificateSlot(OMKCertificateUsage usage);
  VLT_BIN *keySlot(OMKCertificateUsage usage);

  OMKErrorState *m_errorState;
  CertInfo m_certInfo[2];
  omk::ScopedBin m_signCertificate;
  omk::ScopedBin m_signKey;
  omk::ScopedBin m_kmCertificate;
  omk::ScopedBin m_kmKey;
  Utf8Texts m_utf8Texts[2];
};
