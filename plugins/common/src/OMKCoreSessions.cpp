/*
 * Adapts the core's download and upload classes to the abstract sessions the method set holds. One
 * template owns the core session by value and forwards the three address setters, and each
 * subclass adds the calls of its own direction. Results and pointers pass through unchanged, so
 * ownership rules are those of the face.
 */
#include "OMKIPCDownload.h"
#include "OMKIPCUpload.h"
#include "OMKTransferSessions.h"

namespace omk::script {
namespace {

// The core's session behind the method set's face.
template <typename Face, typename Session>
class Core : public Face {
 public:
  // The folder text goes on as given, null included.
  explicit Core(const char *installFolder) : session_(installFolder) {}
  int setServerURL(const char *url) override { return session_.setServerURL(url); }
  int setServicePath(const char *path) override { return session_.setServicePath(path); }
  int setServerCertificatePath(const char *path) override { return session_.setServerCertificatePath(path); }

 protected:
  Session session_;
};

class CoreUpload : public Core<UploadSession, OMKIPCUpload> {
 public:
  using Core::Core;
  int setAuthenticationCodeWithSecureInput(const char *code, OMKICertificate *certificate,
                                           const char *secureText) override {
    return session_.setAuthenticationCodeWithSecureInput(code, certificate, secureText);
  }
};

class CoreDownload : public Core<DownloadSession, OMKIPCDownload> {
 public:
  using Core::Core;
  int fetchPKCS12(const char *code, VLT_BIN *pkcs12) override { return session_.fetchPKCS12(code, pkcs12); }
  int openPKCS12(const char *code, VLT_BIN *pkcs12, OMKICertificate **out) override {
    return session_.openPKCS12(code, pkcs12, out);
  }
};

}  // namespace

// The factory holds no session itself: each call of a maker builds a new one, owned by the caller
// and destroyed through the face's virtual destructor.
SessionFactory coreSessions() {
  return {
      .download = [](const char *folder) -> std::unique_ptr<DownloadSession> {
        return std::make_unique<CoreDownload>(folder);
      },
      .upload = [](const char *folder) -> std::unique_ptr<UploadSession> { return std::make_unique<CoreUpload>(folder); },
  };
}

}  // namespace omk::script
