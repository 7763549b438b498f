#include "OMKTransferSessions.h"

namespace omk::script {
namespace {

// Without a transfer module in this build no channel to a relay can be made: a session answers -1,
// as one whose server URL could not be set.
template <typename Face>
class NoChannel : public Face {
 public:
  int setServerURL(const char *) override { return -1; }
  int setServicePath(const char *) override { return -1; }
  int setServerCertificatePath(const char *) override { return -1; }
};

class NoUpload : public NoChannel<UploadSession> {
 public:
  int setAuthenticationCodeWithSecureInput(const char *, OMKICertificate *, const char *) override { return -1; }
};

class NoDownload : public NoChannel<DownloadSession> {
 public:
  int setAuthenticationCode(const char *, OMKICertificate **) override { return -1; }
};

}  // namespace

SessionFactory coreSessions() {
  return {
      .download = [](const char *) -> std::unique_ptr<DownloadSession> { return std::make_unique<NoDownload>(); },
      .upload = [](const char *) -> std::unique_ptr<UploadSession> { return std::make_unique<NoUpload>(); },
  };
}

}  // namespace omk::script
