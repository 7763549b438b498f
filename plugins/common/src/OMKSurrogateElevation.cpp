// The elevated control on the emulated machine: saveCertificate in a surrogate process of the same
// user, after the consent prompt.
#include <memory>
#include <string>
#include <utility>

#include "OMKElevation.h"
#include "OMKInstallLayout.h"
#include "OMKSurrogateCall.h"
#include "platform/elevation.h"
#include "platform/environment.h"

namespace omk::script {
namespace {

// The name the consent prompt shows.
constexpr const char *kDisplayName = "Ommica UAC Control";
// A save writes a few small files; a surrogate silent for this long is taken as hung.
constexpr int kAnswerTimeoutMs = 60000;

class SurrogateControl : public ElevatedControl {
 public:
  explicit SurrogateControl(std::unique_ptr<platform::SurrogateProcess> process) : process_(std::move(process)) {}

  int saveCertificate(int media, const char *certificateHex, const char *keyHex, const char *kmCertificateHex,
                      const char *kmKeyHex) override {
    platform::SurrogateChannel &channel = process_->channel();
    int result = -1;
    if (!sendSaveCall(channel, media, certificateHex, keyHex, kmCertificateHex, kmKeyHex) ||
        !receiveSaveResult(channel, result, kAnswerTimeoutMs)) {
      // A surrogate that broke off once answers nothing more.
      channel.close();
      return -1;
    }
    return result;
  }

 private:
  std::unique_ptr<platform::SurrogateProcess> process_;
};

// The surrogate program as a host path; empty when none is there.
std::string findSurrogate() {
  std::string named;
  if (platform::environmentVariable("OMMICA_SURROGATE", named) && !named.empty()) return named;
  std::string found = besideThisModule("omk-surrogate");
  return found.empty() ? besideThisModule("../lib/ommica/omk-surrogate") : found;
}

}  // namespace

Elevator surrogateElevation(std::string program) {
  return [program = std::move(program)]() -> std::unique_ptr<ElevatedControl> {
    if (program.empty() || !platform::elevationConsent(kDisplayName)) return nullptr;
    auto process = platform::SurrogateProcess::start(program);
    if (!process) return nullptr;
    return std::make_unique<SurrogateControl>(std::move(process));
  };
}

Elevator systemElevation() { return surrogateElevation(findSurrogate()); }

}  // namespace omk::script
