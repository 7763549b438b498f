// The download session: fetches with an authentication code a certificate that an upload session
// put on the relay, and hands it over as a new certificate object opened with the PKCS#12
// password the same code gives.
//
//   OMKIPCDownload download(installFolder);
//   download.setServerURL("https://relay.example");
//   OMKICertificate *certificate = nullptr;
//   if (download.setAuthenticationCode(code, &certificate) == 0) ... save it, then delete it
//
// Every member returns 0 on success. Until setServerURL succeeded the setters and the download
// return -1 and record nothing.
#pragma once

#include <memory>

#include "omk_export.h"

class OMKICertificate;
class OMKSecureChannel;
struct OMKErrorState;

class OMK_EXPORT OMKIPCDownload {
 public:
  // As the upload session's (failure: 450208 recorded).
  explicit OMKIPCDownload(const char *installFolder);
  ~OMKIPCDownload();
  OMKIPCDownload(const OMKIPCDownload &) = delete;
  OMKIPCDownload &operator=(const OMKIPCDownload &) = delete;

  int setServerURL(const char *url);
  int setServicePath(const char *path);
  int setServerCertificatePath(const char *path);

  // On success *certificate = a new object the caller owns and deletes; on failure it is not
  // written. 0, a core code (4502xx), a toolkit code, or the relay's result code.
  int setAuthenticationCode(const char *authenticationCode, OMKICertificate **certificate);

 private:
  std::unique_ptr<OMKSecureChannel> m_channel;
  OMKErrorState *m_errorState;
};
