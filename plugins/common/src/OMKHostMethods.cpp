// The methods that call the core straight through: listing, lookups, passwords, errors, keypad.
#include <memory>

#include "OMKICertificate.h"
#include "OMKICertificateService.h"
#include "OMKICoreError.h"
#include "OMKScriptHost.h"
#include "OMKUtil.h"
#include "PADCoreWrapper.h"

namespace omk::script {

// The returned code is that of the URL alone; the results of the two path calls are not looked at.
// Paths are passed on only when setURLExtension has filled them, so without an extension the
// session keeps whatever paths it already has.
int Host::setServerURL(TransferSession &session, const char *url) {
  const int result = session.setServerURL(url);
  if (!servicePath_.empty()) session.setServicePath(servicePath_.c_str());
  if (!serverCertificatePath_.empty()) session.setServerCertificatePath(serverCertificatePath_.c_str());
  return result;
}

int Host::OMKPCDownload(const char *url) { return setServerURL(*downloadSession_, url); }

int Host::OMKPCUpload(const char *url) { return setServerURL(*uploadSession_, url); }

// A failed listing comes back as empty text, with the core's code dropped.
WipedText Host::getCertificateList(int media) {
  CoreText list;
  if (certificateService_->getCertificateList(media, CoreTextSlot(list)) != 0) return {};
  return pageText(list);
}

// The password is changed before the upload session is involved, so the session must be given the
// new password together with the certificate. A failed lookup or change returns its own code and
// leaves the session untouched.
int Host::setAuthenticateCodeAndCertificate(const char *code, int media, const char *issuer, const char *serial,
                                            const char *oldPassword, const char *newPassword) {
  // The store's certificate: borrowed, never destroyed here.
  OMKICertificate *certificate = nullptr;
  if (int result = certificateService_->getCertificate(media, issuer, serial, &certificate); result != 0) return result;
  if (int result = certificate->changePasswordWithSecureInput(oldPassword, newPassword); result != 0) return result;
  return uploadSession_->setAuthenticationCodeWithSecureInput(code, certificate, newPassword);
}

// The lookup lends the store's certificate here too, so the pointer must not be deleted.
int Host::verifyPassword(int media, const char *issuer, const char *serial, const char *password) {
  OMKICertificate *certificate = nullptr;
  if (int result = certificateService_->getCertificate(media, issuer, serial, &certificate); result != 0) return result;
  return certificate->verifyPasswordWithSecureInput(password);
}

WipedText Host::getMediaList(int returnType) {
  CoreText list;
  if (certificateService_->getMediaList(returnType, CoreTextSlot(list)) != 0) return {};
  return pageText(list);
}

int Host::checkPassword(const char *password, const char *confirmation, int checkConfirm) {
  return checkPasswordWithOption(password, confirmation, checkConfirm, 0);
}

int Host::checkPasswordWithOption(const char *password, const char *confirmation, int checkConfirm, int option) {
  OMKUtil util;
  // A null confirmation stands for "do not compare"; whatever the caller passed as confirmation is
  // then ignored.
  const int result = util.checkPasswordWithSecureInput(password, checkConfirm != 0 ? confirmation : nullptr, true, option);
  // With this option callers see only pass or fail: a core result of 7 becomes -1, while 0 stays
  // 0.
  if (options_.passwordCheckAsFlag) return result == 0 ? 0 : -1;
  return result;
}

int Host::getLastErrorCode() {
  // Starts at 0 because the call's own result is ignored, so a defined value is returned even if
  // nothing is written.
  int code = 0;
  coreError_->getLastErrorCode(&code);
  return code;
}

WipedText Host::getLastErrorMessage() {
  CoreText text;
  coreError_->getLastErrorMessage(CoreTextSlot(text));
  return pageText(text);
}

WipedText Host::getDetailErrorCode() {
  CoreText text;
  coreError_->getDetailErrorCode(CoreTextSlot(text));
  return pageText(text);
}

WipedText Host::PD_MakeRandomKeypadID() {
  CoreText text;
  // Without a wrapper the text stays null, which pageText turns into empty text.
  if (keypadWrapper_) keypadWrapper_->makeRandomKeypadID(CoreTextSlot(text));
  return pageText(text);
}

WipedText Host::PD_MakeIndex(const char *keypadId, const char *keypadType) {
  CoreText text;
  if (!keypadWrapper_) return {};
  // Set again on each call, ahead of makeIndex, so the index is made under this timeout.
  keypadWrapper_->setTimeOutSeconds(60);
  keypadWrapper_->makeIndex(const_cast<char *>(keypadId), const_cast<char *>(keypadType), CoreTextSlot(text));
  return pageText(text);
}

int Host::saveCertificate(int media, const char *certificateHex, const char *keyHex, const char *kmCertificateHex,
                          const char *kmKeyHex) {
  OMKICertificate *built = nullptr;
  const int result = certificateService_->getCertificate(certificateHex, keyHex, kmCertificateHex, kmKeyHex, &built);
  // A certificate built from hex texts belongs to this method, unlike those looked up in the
  // store. It is taken over before the result is checked, so one handed back along with an error
  // is destroyed too.
  std::unique_ptr<OMKICertificate> certificate(built);
  if (result != 0) return result;
  return certificateService_->saveCertificate(media, certificate.get());
}

// The 0 is fixed and says nothing about how the core's call went.
int Host::setErrorLogLevel() {
  OMKUtil util;
  util.setErrorLogLevel();
  return 0;
}

WipedText Host::GetVersion() { return WipedText(moduleVersionText(options_.versionModule, ".")); }

}  // namespace omk::script
