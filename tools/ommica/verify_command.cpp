// ommica verify (FOLDER | --media N --issuer I --serial S) [--secure TEXT | --password-stdin]: does
// the password open the signing key?
#include <cstdio>
#include <string>

#include "OMKICertificate.h"
#include "certificate_folder.h"
#include "certificate_source.h"
#include "commands.h"
#include "failure.h"
#include "password_input.h"

namespace ommica {

// Both take() calls consume an option together with its value by moving i, so the loop's ++i lands
// on the next option. With --secure TEXT at 0 and 1, i is 1 after the call and 2 on the next turn.
// A bad value also counts as taken, and it is the filled error that ends the loop.
int runVerify(std::span<const std::string_view> args) {
  CertificateSource source;
  PasswordInput password{{"--secure", "Password: "}};
  std::string error;
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    if (!password.take(args, i, error) && !source.take(args, i, error)) {
      error = "bad argument \"" + std::string(args[i]) + "\"";
    }
  }
  if (error.empty()) error = source.check();
  if (!error.empty()) return usageError("verify", error);

  int status = kDone;
  OMKICertificate *certificate = source.load("verify", status);
  if (certificate == nullptr) return status;
  // Read after the certificate is loaded, so a certificate that cannot be found ends the command
  // without a password being asked for.
  if (!password.read(error)) return inputError("verify", error);
  const CoreFailure failure;
  const int result = certificate->verifyPasswordWithSecureInput(password.secureText(0));
  if (result != 0) return failure.report("verify", "the password does not open the signing key", result);
  std::puts("The password opens the signing key.");
  return kDone;
}

}  // namespace ommica
