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

#include "VortaAcIO.h"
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

  // setAuthenticationCode in its two steps, for a caller that keeps what the relay handed out
  // until it is saved (the relay hands a certificate out once):
  // the PKCS#12 exactly as received into *pkcs12 (the caller's buffer; released with
  // VLT_BIN_Reset). 0, a core code (4502xx), a toolkit code, or the relay's result code.
  int fetchPKCS12(const char *authenticationCode, VLT_BIN *pkcs12);
  // A PKCS#12 fetched with the code, opened with the password the code gives into a new object
  // the caller owns (*certificate not written on failure). 0, OMK_ERR_DOWNLOAD_ENCRYPT_PASSWORD or
  // OMK_ERR_DOWNLOAD_SET_PKCS12.
  int openPKCS12(const char *authenticationCode, VLT_BIN *pkcs12, OMKICertificate **certificate);

 private:
  std::unique_ptr<OMKSecureChannel> m_channel;
  OMKErrorState *m_errorState;
};
