/*
 * Keeps a certificate set in four buffers and loads, checks, re-encrypts and hands out its parts.
 * The raw-byte initialize wraps its input in toolkit buffers and calls the other overload, which
 * stores each part through setCertificateDER or setKeyDER. Storing a certificate also parses it,
 * so m_certInfo and m_utf8Texts follow the DER in the slot. changePassword writes its results back
 * through setKeyDER, and the secure-input variants decode the keypad text and then call the plain
 * ones. A decrypted key is never stored in the object.
 */
#include "OMKICertificate.h"

#include <cstring>

#include "OMKEdge.h"
#include "OMKErrorCodes.h"
#include "OMKLogger.h"
#include "OMKSecureInput.h"
#include "VortaAcIO.h"

namespace {

// The pointer is tested before its fields are read. initialize uses this to decide which slots to
// leave alone.
bool isEmpty(const VLT_BIN *bin) { return bin == nullptr || bin->length == 0 || bin->value == nullptr; }

// A decrypted private key, wiped and released however the call ends.
struct PrivateKeyHolder {
  // Zeroed at the start because the destructor also runs when decoding failed and must not reset
  // garbage.
  VLT_PRIVATE_KEY key{};
  ~PrivateKeyHolder() { VLT_PrivateKey_Reset(&key); }
};

}  // namespace

// CertInfo is a plain structure that starts with indeterminate contents, so it is zeroed here; the
// getters then see empty fields until a certificate is loaded. The error record is shared and not
// owned.
OMKICertificate::OMKICertificate() : m_errorState(getErrorState()) {
  MethodTrace trace(__FILE__, "OMKICertificate::OMKICertificate", __LINE__);
  std::memset(m_certInfo, 0, sizeof m_certInfo);
}

OMKICertificate::~OMKICertificate() { MethodTrace trace(__FILE__, "OMKICertificate::~OMKICertificate", __LINE__); }

// Any usage but OMK_KM selects the signing slot, the same rule as slotOf, so the DER and its
// parsed record stay paired. The pointer refers to the member's own buffer, and writing through it
// changes the set.
VLT_BIN *OMKICertificate::certificateSlot(OMKCertificateUsage usage) {
  return usage == OMK_KM ? m_kmCertificate.get() : m_signCertificate.get();
}

VLT_BIN *OMKICertificate::keySlot(OMKCertificateUsage usage) {
  return usage == OMK_KM ? m_kmKey.get() : m_signKey.get();
}

// Null signing pointers are refused before any slot is touched. Buffers that exist but are empty
// pass, so a call with only the key-management buffers filled replaces just that pair, and a call
// with four empty ones changes nothing and returns 0.
int OMKICertificate::initialize(VLT_BIN *signCertificate, VLT_BIN *signKey, VLT_BIN *kmCertificate,
                                VLT_BIN *kmKey) {
  MethodTrace trace(__FILE__, "OMKICertificate::initialize", __LINE__);
  return omkEdge(trace, OMK_ERR_CERT_INITIALIZE, [&]() -> int {
    if (signCertificate == nullptr || signKey == nullptr) {
      setError(m_errorState, OMK_ERR_INVALID_PARAMETER);
      return OMK_ERR_INVALID_PARAMETER;
    }
    // Each step that runs sets the result, so a later success hides an earlier failure (whose code
    // stays recorded).
    int result = 0;
    if (!isEmpty(signCertificate)) {
      result = setCertificateDER(signCertificate, OMK_SIGN) == 0 ? 0
                                                                   : trace.fail(OMK_ERR_CERT_SET_CERTIFICATE_DER, "Fail to set certificate der");
    }
    if (!isEmpty(signKey)) {
      result = setKeyDER(signKey, OMK_SIGN) == 0 ? 0 : trace.fail(OMK_ERR_CERT_SET_KEY_DER, "Fail to set key der");
    }
    if (!isEmpty(kmCertificate)) {
      result = setCertificateDER(kmCertificate, OMK_KM) == 0 ? 0 : trace.fail(OMK_ERR_CERT_SET_CERTIFICATE_DER, "Fail to set cert der");
    }
    if (!isEmpty(kmKey)) {
      result = setKeyDER(kmKey, OMK_KM) == 0 ? 0 : trace.fail(OMK_ERR_CERT_SET_KEY_DER, "Fail to set key der");
    }
    return result;
  });
}

// The local buffers always exist, so the null check of the other overload does not apply to raw
// pointers given here. The slots take copies, so the caller may release its bytes after the call.
int OMKICertificate::initialize(const unsigned char *signCertificate, int signCertificateLength,
                                const unsigned char *signKey, int signKeyLength, const unsigned char *kmCertificate,
                                int kmCertificateLength, const unsigned char *kmKey, int kmKeyLength) {
  MethodTrace trace(__FILE__, "OMKICertificate::initialize", __LINE__);
  return omkEdge(trace, OMK_ERR_CERT_INITIALIZE, [&]() -> int {
    omk::ScopedBin bins[4];
    const struct {
      const unsigned char *bytes;
      int length;
    } parts[4] = {{signCertificate, signCertificateLength},
                  {signKey, signKeyLength},
                  {kmCertificate, kmCertificateLength},
                  {kmKey, kmKeyLength}};
    for (int i = 0; i < 4; ++i) {
      // A negative length is caught before the cast, which would turn -1 into 4294967295. The
      // failure is recorded and the loop goes on; that buffer stays empty, so its slot is left as
      // it was.
      const int status = parts[i].length < 0
                             ? VLT_ERR_IO_INVALID_ARGUMENT
                             : VLT_BIN_Set(bins[i].get(), parts[i].bytes, static_cast<uint32_t>(parts[i].length));
      if (status != 0) trace.fail(status, "Bin set error");
    }
    if (initialize(bins[0].get(), bins[1].get(), bins[2].get(), bins[3].get()) != 0) {
      return trace.fail(OMK_ERR_CERT_INITIALIZE, "Fail to initialize");
    }
    return 0;
  });
}

// The password is tested by decrypting the stored signing key with it: if the PKCS#8 structure
// decodes, the password is right. The decoded key is dropped at once and nothing in the set
// changes.
int OMKICertificate::verifyPassword(const char *password) {
  MethodTrace trace(__FILE__, "OMKICertificate::verifyPassword", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (password == nullptr || password[0] == '\0') return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    omk::ScopedBin passwordBin;
    // The terminating NUL is not part of the password bytes, so "abcd" is passed as 4 bytes.
    int status = VLT_BIN_Set(passwordBin.get(), reinterpret_cast<const unsigned char *>(password),
                             static_cast<uint32_t>(std::strlen(password)));
    if (status != 0) return trace.fail(status, "Bin set error");
    PrivateKeyHolder key;
    status = VLT_PKCS8_DecodeEncPrivKeyInfo(&key.key, m_signKey.get(), passwordBin.get());
    if (status != 0) return trace.fail(status, "PKCS8 DecodeEncPrivKeyInfo error");
    return 0;
  });
}

// Decoder results (-1, 1 or 2) are returned unchanged. A null or empty secure text decodes to an
// empty password with result 0, and verifyPassword then refuses it with OMK_ERR_INVALID_PARAMETER.
int OMKICertificate::verifyPasswordWithSecureInput(const char *secureText) {
  MethodTrace trace(__FILE__, "OMKICertificate::verifyPasswordWithSecureInput", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    omk::PlainPassword password;
    const int status = password.decode(secureText);
    if (status != 0) return status;
    return verifyPassword(password.c_str());
  });
}

int OMKICertificate::changePassword(const char *oldPassword, const char *newPassword) {
  MethodTrace trace(__FILE__, "OMKICertificate::changePassword", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    // An empty new password would leave keys that verifyPassword refuses to try, so never opened again.
    if (oldPassword == nullptr || newPassword == nullptr || *newPassword == '\0') {
      return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    }
    omk::ScopedBin oldBin;
    omk::ScopedBin newBin;
    int status = VLT_BIN_Set(oldBin.get(), reinterpret_cast<const unsigned char *>(oldPassword),
                             static_cast<uint32_t>(std::strlen(oldPassword)));
    if (status == 0) {
      status = VLT_BIN_Set(newBin.get(), reinterpret_cast<const unsigned char *>(newPassword),
                           static_cast<uint32_t>(std::strlen(newPassword)));
    }
    if (status != 0) return trace.fail(status, "Bin set error");

    // The signing key goes first, an order that callers comparing it before and after rely on.
    for (OMKCertificateUsage usage : {OMK_SIGN, OMK_KM}) {
      VLT_BIN *key = keySlot(usage);
      // A missing key is not an error, so a set without a key-management pair succeeds once the
      // signing key is changed.
      if (key->length == 0) continue;
      omk::ScopedBin changed;
      // The result goes into a separate buffer, so the slot keeps its old key if the toolkit
      // fails. Note the argument order: new password before old.
      status = VLT_PKCS8_ChangePassword(changed.get(), key, newBin.get(), oldBin.get());
      if (status != 0) return trace.fail(status, "Error to PKCS8 changePassword");
      // This replaces the slot, so pointers obtained earlier from getKeyDER or getKMKeyDER are no
      // longer valid.
      if (setKeyDER(changed.get(), usage) != 0) return trace.fail(OMK_ERR_CERT_SET_KEY_DER, "Fail to set key der");
    }
    return 0;
  });
}

// Both texts are decoded before any key is touched, so an unreadable new password changes nothing.
// A new secure text that decodes to an empty password is refused by changePassword.
int OMKICertificate::changePasswordWithSecureInput(const char *oldSecureText, const char *newSecureText) {
  MethodTrace trace(__FILE__, "OMKICertificate::changePasswordWithSecureInput", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    omk::PlainPassword oldPassword;
    omk::PlainPassword newPassword;
    int status = oldPassword.decode(oldSecureText);
    if (status != 0) return status;
    status = newPassword.decode(newSecureText);
    if (status != 0) return status;
    return changePassword(oldPassword.c_str(), newPassword.c_str());
  });
}

namespace {

// Hands out the slot's own storage without a copy, so the caller must not free it. Either out
// pointer may be null, for instance to ask for the length alone.
int handOut(const VLT_BIN &slot, unsigned char **bytes, unsigned int *length) {
  if (bytes != nullptr) *bytes = slot.value;
  if (length != nullptr) *length = slot.length;
  return 0;
}

}  // namespace

int OMKICertificate::getCertificateDER(unsigned char **bytes, unsigned int *length) {
  return handOut(*m_signCertificate.get(), bytes, length);
}
int OMKICertificate::getKeyDER(unsigned char **bytes, unsigned int *length) {
  return handOut(*m_signKey.get(), bytes, length);
}
int OMKICertificate::getKMCertificateDER(unsigned char **bytes, unsigned int *length) {
  return handOut(*m_kmCertificate.get(), bytes, length);
}
int OMKICertificate::getKMKeyDER(unsigned char **bytes, unsigned int *length) {
  return handOut(*m_kmKey.get(), bytes, length);
}

// Shared body of the four copying getters. The caller passes its own name so that the trace and
// any logged failure show the public method.
int OMKICertificate::copySlot(const VLT_BIN &slot, VLT_BIN *out, const char *method) {
  MethodTrace trace(__FILE__, method, __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    const int status = VLT_BIN_Copy(out, &slot);
    if (status != 0) return trace.fail(status, "BIN copy Error");
    return 0;
  });
}

int OMKICertificate::getCertificateDER(VLT_BIN *out) {
  return copySlot(*m_signCertificate.get(), out, "OMKICertificate::getCertificateDER");
}
int OMKICertificate::getKeyDER(VLT_BIN *out) { return copySlot(*m_signKey.get(), out, "OMKICertificate::getKeyDER"); }
int OMKICertificate::getKMCertificateDER(VLT_BIN *out) {
  return copySlot(*m_kmCertificate.get(), out, "OMKICertificate::getKMCertificateDER");
}
int OMKICertificate::getKMKeyDER(VLT_BIN *out) { return copySlot(*m_kmKey.get(), out, "OMKICertificate::getKMKeyDER"); }

// The slot is emptied before the copy, so der must not be the slot itself. A copy failure is
// recorded, but the result is that of the extraction, which refuses a buffer without bytes.
int OMKICertificate::setCertificateDER(VLT_BIN *der, OMKCertificateUsage usage) {
  MethodTrace trace(__FILE__, "OMKICertificate::setCertificateDER", __LINE__);
  VLT_BIN *slot = certificateSlot(usage);
  VLT_BIN_Reset(slot);
  const int status = VLT_BIN_Copy(slot, der);
  if (status != 0) trace.fail(status, "BIN copy Error");
  return extractCertificate(usage);
}

// key must not be the slot, which is reset before the copy; changePassword keeps to this by
// passing its own buffer. The key is stored as given, with no check that it decodes.
int OMKICertificate::setKeyDER(VLT_BIN *key, OMKCertificateUsage usage) {
  MethodTrace trace(__FILE__, "OMKICertificate::setKeyDER", __LINE__);
  VLT_BIN *slot = keySlot(usage);
  VLT_BIN_Reset(slot);
  const int status = VLT_BIN_Copy(slot, key);
  if (status != 0) return trace.fail(status, "BIN copy Error");
  return 0;
}

// Clears the parsed record and the UTF-8 texts of the usage, then refills both from the stored
// DER. The DER stays in its slot even when this fails, so getCertificateDER still hands it out.
int OMKICertificate::extractCertificate(OMKCertificateUsage usage) {
  MethodTrace trace(__FILE__, "OMKICertificate::extractCertificate", __LINE__);
  const int slot = slotOf(usage);
  std::memset(&m_certInfo[slot], 0, sizeof m_certInfo[slot]);
  // The texts belong to the record just cleared: a certificate that does not parse must not keep
  // the names of the one it replaced.
  m_utf8Texts[slot] = Utf8Texts();
  if (extractCertificate(certificateSlot(usage), &m_certInfo[slot]) != 0) {
    return trace.fail(OMK_ERR_CERT_EXTRACT, "Fail to extract certificate");
  }
  if (encodeUTF8(&m_certInfo[slot], usage) != 0) return trace.fail(OMK_ERR_CERT_ENCODE_UTF8, "Fail to encode utf-8");
  return 0;
}

// Parses into the given record and leaves the slots and texts alone; the one-argument overload
// supplies the record it has just cleared.
int OMKICertificate::extractCertificate(VLT_BIN *der, CertInfo *info) {
  MethodTrace trace(__FILE__, "OMKICertificate::extractCertificate", __LINE__);
  // Two bytes are the least that the next test can read, as it looks at value[0] and value[1].
  if (info == nullptr || der == nullptr || der->value == nullptr || der->length < 2) {
    return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
  }
  // A DER SEQUENCE, or a long-form length of two bytes.
  if (der->value[0] != 0x30 && der->value[1] != 0x82) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
  const int status = VLT_ExtractCertInfo(0, 0, der->value, der->length, 1, info);
  if (status != 0) return trace.fail(status, "ExtractCertInfo Error");
  return 0;
}

int OMKICertificate::encodeUTF8(CertInfo *info, OMKCertificateUsage usage) {
  MethodTrace trace(__FILE__, "OMKICertificate::encodeUTF8", __LINE__);
  // The order must match the Utf8Text enumeration, because the index here is the index into
  // m_utf8Texts: 0 is kIssuer, 5 is kCrlDistributionPoints. A new text needs a place in both.
  const char *fields[kTextCount] = {info->issuer,        info->subject,    info->subjectAltName,
                                    info->issuerAltName, info->userNotice, info->crlDistributionPoints};
  Utf8Texts &texts = m_utf8Texts[slotOf(usage)];
  for (int i = 0; i < kTextCount; ++i) {
    omk::VltText utf8;
    uint32_t length = 0;
    const int status = VLT_EncodeUTF8(fields[i], utf8.out(), &length);
    // Stops at the first failure. If index 2 fails, issuer and subject are already set and the
    // remaining texts stay empty, since extractCertificate cleared them beforehand.
    if (status != 0) return trace.fail(status, "Fail to encode utf-8");
    // A null result is stored as an empty text, because assign must not be given a null pointer.
    texts[i].assign(utf8.get() == nullptr ? "" : utf8.get(), utf8.get() == nullptr ? 0 : length);
  }
  return 0;
}
