// ommica verify (FOLDER | --media N --issuer I --serial S) (--secure TEXT | --password P): does the
// password open the signing key?
#include <cstdio>
#include <string>

#include "OMKICertificate.h"
#include "certificate_folder.h"
#include "certificate_source.h"
#include "commands.h"

namespace ommica {

int runVerify(std::span<const std::string_view> args) {
  CertificateSource source;
  SecretArgument secureText;
  std::string error;
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    if (args[i] == "--secure" || args[i] == "--password") {
      takeSecureText(args, i, "--secure", "--password", secureText.text, error);
    } else if (!source.take(args, i, error)) {
      error = "bad argument \"" + std::string(args[i]) + "\"";
    }
  }
  if (error.empty()) error = source.check();
  if (error.empty() && secureText.text.empty()) error = "needs --secure TEXT or --password P";
  if (!error.empty()) return usageError("verify", error);

  OMKICertificate *certificate = source.load("verify");
  if (certificate == nullptr) return kFailed;
  const int result = certificate->verifyPasswordWithSecureInput(secureText.text.c_str());
  if (result != 0) {
    std::printf("The password does not open the signing key: %s\n", describe(result).c_str());
    return kFailed;
  }
  std::puts("The password opens the signing key.");
  return kDone;
}

}  // namespace ommica
