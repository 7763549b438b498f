// The two relay sessions as the method set uses them. The method set holds them through these
// faces so a host can be given other sessions (a test's relay stand-in, for one).
#pragma once

#include <functional>
#include <memory>

#include "VortaAcIO.h"

class OMKICertificate;

namespace omk::script {

class TransferSession {
 public:
  virtual ~TransferSession() = default;
  virtual int setServerURL(const char *url) = 0;
  virtual int setServicePath(const char *path) = 0;
  virtual int setServerCertificatePath(const char *path) = 0;
};

class UploadSession : public TransferSession {
 public:
  // Sends the certificate, re-protected with the secure-text password, under the code.
  virtual int setAuthenticationCodeWithSecureInput(const char *code, OMKICertificate *certificate,
                                                   const char *secureText) = 0;
};

// A download in its two steps, so that what the relay handed out (once) can be kept until saved.
class DownloadSession : public TransferSession {
 public:
  // The PKCS#12 stored under the code, exactly as the relay handed it out, into *pkcs12 (released
  // with VLT_BIN_Reset).
  virtual int fetchPKCS12(const char *code, VLT_BIN *pkcs12) = 0;
  // A PKCS#12 fetched with the code, opened; on 0 *out holds a new object the caller deletes.
  virtual int openPKCS12(const char *code, VLT_BIN *pkcs12, OMKICertificate **out) = 0;
};

// Makers of the sessions, given the installation folder text (null: provision nothing).
struct SessionFactory {
  std::function<std::unique_ptr<DownloadSession>(const char *installFolder)> download;
  std::function<std::unique_ptr<UploadSession>(const char *installFolder)> upload;
};

// The core's own sessions.
SessionFactory coreSessions();

}  // namespace omk::script
