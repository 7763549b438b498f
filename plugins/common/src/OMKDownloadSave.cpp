// Download and save: the certificate comes from the relay and goes into the chosen medium, through
// an elevated control where only an administrator may write.
#include <memory>

#include "OMKICertificate.h"
#include "OMKICertificateService.h"
#include "OMKScriptHost.h"
#include "omk/vlt_bin.h"

namespace omk::script {
namespace {

constexpr int kGpkiCertificate = 102;
constexpr int kLocalDisk = 1;

}  // namespace

int Host::setAuthenticateCodeAndMediaID(const char *code, int media) {
  OMKICertificate *received = nullptr;
  const int result = downloadSession_->setAuthenticationCode(code, &received);
  std::unique_ptr<OMKICertificate> certificate(received);
  if (result != 0) return result;
  // A success without a certificate would save nothing: a failure, not a 0.
  if (!certificate) return -1;

  // Only the type decides; the call's own code does not.
  int type = 0;
  certificate->getOfficialCertificateType(&type, OMK_SIGN);
  if (type != kGpkiCertificate && media == kLocalDisk) return certificateService_->saveCertificate(kLocalDisk, certificate.get());
  if (needsElevation(true)) return elevatedSave(media, certificate.get());
  return certificateService_->saveCertificate(media, certificate.get());
}

int Host::elevatedSave(int media, OMKICertificate *certificate) {
  std::unique_ptr<ElevatedControl> control = options_.elevator ? options_.elevator() : nullptr;
  if (!control) return -1;
  omk::SecretText certificateHex, keyHex, kmCertificateHex, kmKeyHex;
  certificateService_->getCertificateHexString(certificate, certificateHex.out(), keyHex.out(), kmCertificateHex.out(),
                                               kmKeyHex.out());
  const auto text = [](const omk::SecretText &t) { return t ? t.get() : ""; };
  return control->saveCertificate(media, text(certificateHex), text(keyHex), text(kmCertificateHex), text(kmKeyHex));
}

}  // namespace omk::script
