// ommica verify FOLDER --secure TEXT | --password P: does the password open the signing key?
#include <cstdio>
#include <string>

#include "OMKICertificate.h"
#include "certificate_folder.h"
#include "commands.h"

namespace ommica {

int runVerify(std::span<const std::string_view> args) {
  std::string folder;
  SecretArgument secureText;
  std::string error;
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    if (args[i] == "--secure" || args[i] == "--password") {
      takeSecureText(args, i, "--secure", "--password", secureText.text, error);
    } else if (folder.empty() && !args[i].starts_with("--")) {
      folder = args[i];
    } else {
      error = "bad argument \"" + std::string(args[i]) + "\"";
    }
  }
  if (error.empty() && (folder.empty() || secureText.text.empty())) {
    error = "needs a folder and --secure TEXT or --password P";
  }
  if (!error.empty()) return usageError("verify", error);

  CertificateFiles files;
  OMKICertificate certificate;
  if (!loadFolder(folder, "verify", files, certificate)) return kFailed;
  const int result = certificate.verifyPasswordWithSecureInput(secureText.text.c_str());
  if (result != 0) {
    std::printf("The password does not open the signing key: %s\n", describe(result).c_str());
    return kFailed;
  }
  std::puts("The password opens the signing key.");
  return kDone;
}

}  // namespace ommica
