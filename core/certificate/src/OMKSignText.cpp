/*
 * Signs a text with a certificate's private key and returns it as PKCS#7 signed data. The
 * encrypted key is opened with the password, the text is wrapped as PKCS#7 data, and both go into
 * the signing step with the certificate. The first non-zero status ends the call. *out is written
 * only after the last step, and the caller then owns it.
 */
#include "OMKSignText.h"

#include <cstring>

#include "OMKErrorCodes.h"
#include "OMKICertificate.h"
#include "OMKLogger.h"
#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"

namespace {

// The destructor resets the decoded key on every way out of sign(), including the early returns
// after a failed step.
struct PrivateKeyHolder {
  VLT_PRIVATE_KEY key{};
  ~PrivateKeyHolder() { VLT_PrivateKey_Reset(&key); }
};

// Leaves out the terminator, so neither the password nor the signed content ends in a zero byte.
int setText(VLT_BIN *bin, const char *text) {
  return VLT_BIN_Set(bin, reinterpret_cast<const unsigned char *>(text), static_cast<uint32_t>(std::strlen(text)));
}

}  // namespace

OMKSignText::OMKSignText() : m_errorState(getErrorState()) {
  MethodTrace trace(__FILE__, "OMKSignText::OMKSignText", __LINE__);
}

OMKSignText::~OMKSignText() { MethodTrace trace(__FILE__, "OMKSignText::~OMKSignText", __LINE__); }

int OMKSignText::sign(OMKICertificate *certificate, const char *text, const char *password, VLT_BIN **out) {
  MethodTrace trace(__FILE__, "OMKSignText::sign", __LINE__);
  if (out == nullptr || password == nullptr || password[0] == '\0' || certificate == nullptr || text == nullptr) {
    return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
  }
  omk::ScopedBin signerCertificate;
  omk::ScopedBin encryptedKey;
  // The key is fetched only if the certificate was found; either failure goes back with its own
  // code.
  int status = certificate->getCertificateDER(signerCertificate.get());
  if (status == 0) status = certificate->getKeyDER(encryptedKey.get());
  if (status != 0) return status;

  omk::ScopedBin passwordBin;
  status = setText(passwordBin.get(), password);
  if (status != 0) return trace.fail(status, "Fail Bin set");
  PrivateKeyHolder key;
  status = VLT_PKCS8_DecodeEncPrivKeyInfo(&key.key, encryptedKey.get(), passwordBin.get());
  if (status != 0) return trace.fail(status, "Fail PKCS8 DecodeEncPrivKeyInfo");

  omk::ScopedBin content;
  status = setText(content.get(), text);
  if (status != 0) return trace.fail(status, "Fail Bin set");
  omk::ScopedBin data;
  status = VLT_PKCS7_EncodeData(data.get(), content.get());
  if (status != 0) return trace.fail(status, "Fail PKCS7 EncodeData");

  // The hash follows the signer's certificate instead of being fixed here, so certificates with
  // different algorithms take the same path.
  int hashAlgorithm = 0;
  status = VLT_PKC_GetHashAlg(&hashAlgorithm, signerCertificate.get());
  if (status != 0) return trace.fail(status, "Fail PKC GetHashAlg");

  omk::BinPtr signedData = omk::makeBin();
  if (!signedData) return trace.fail(OMK_ERR_ALLOCATE, "Fail to allocate memory");
  status = VLT_PKCS7_EncodeSigned(signedData.get(), hashAlgorithm, data.get(), signerCertificate.get(), &key.key, 0, 0);
  if (status != 0) return trace.fail(status, "Fail PKCS7 EncodeSigned");
  *out = signedData.release();
  return 0;
}
