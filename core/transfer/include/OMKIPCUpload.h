// The upload session: puts one of the user's certificates on the relay under a one-time
// authentication code. Possession of the key is proven by a signed text; the code gives both the
// hash the relay files the certificate under and the password of the PKCS#12 that is sent.
//
//   OMKIPCUpload upload(installFolder);
//   upload.setServerURL("https://relay.example");          // first, and again to change relays
//   upload.setAuthenticationCodeWithSecureInput(code, certificate, secureText);
//
// Every member returns 0 on success. Until setServerURL succeeded the setters and the upload
// return -1 and record nothing.
#pragma once

#include <memory>

#include "omk_export.h"

class OMKICertificate;
class OMKSecureChannel;
struct OMKErrorState;

class OMK_EXPORT OMKIPCUpload {
 public:
  // Installs the default configuration from the installation folder's "config" folder when the
  // private folder lacks it (failure: 450107 recorded; the session is made all the same).
  explicit OMKIPCUpload(const char *installFolder);
  ~OMKIPCUpload();
  OMKIPCUpload(const OMKIPCUpload &) = delete;
  OMKIPCUpload &operator=(const OMKIPCUpload &) = delete;

  // A new channel to the relay with the default paths. 0, or -1 for no URL.
  int setServerURL(const char *url);
  int setServicePath(const char *path);
  int setServerCertificatePath(const char *path);

  // Uploads the certificate (borrowed) under the code; password opens its signing key. 0, a core
  // code (4501xx), a toolkit code, -1 when the certificate has no subject, or the relay's result
  // code (recorded with the relay's message, "server error" when it sent none).
  int setAuthenticationCode(const char *authenticationCode, OMKICertificate *certificate, const char *password);
  // The same with the password as the keypad's secure text; a text that does not decode returns
  // the decoder's result.
  int setAuthenticationCodeWithSecureInput(const char *authenticationCode, OMKICertificate *certificate,
                                           const char *secureInput);

 private:
  std::unique_ptr<OMKSecureChannel> m_channel;
  OMKErrorState *m_errorState;
};
