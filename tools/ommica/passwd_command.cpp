// ommica passwd (FOLDER | --media N --issuer I --serial S) [--old TEXT] [--new TEXT] [--password-stdin]
// [--write]:
// re-encrypts the keys of a certificate set under a new password, and with --write saves them back
// to the files they were read from.
#include <cstdio>
#include <string>
#include <vector>

#include "OMKErrorCodes.h"
#include "OMKICertificate.h"
#include "OMKUtil.h"
#include "certificate_folder.h"
#include "certificate_source.h"
#include "commands.h"
#include "failure.h"
#include "password_input.h"

namespace ommica {
namespace {

using Bytes = std::vector<unsigned char>;

}  // namespace

int runPasswd(std::span<const std::string_view> args) {
  CertificateSource source;
  std::string error;
  PasswordInput passwords{{"--old", "Current password: "}, {"--new", "New password: ", true}};
  bool write = false;
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    if (args[i] == "--write") {
      write = true;
    } else if (!passwords.take(args, i, error) && !source.take(args, i, error)) {
      error = "bad argument \"" + std::string(args[i]) + "\"";
    }
  }
  if (error.empty()) error = source.check();
  if (!error.empty()) return usageError("passwd", error);

  int status = kDone;
  OMKICertificate *certificate = source.load("passwd", status);
  if (certificate == nullptr) return status;
  if (!passwords.read(error)) return inputError("passwd", error);
  // The new password meets the rules a page applies before a change (flags 0: at least ten
  // characters with a letter, a digit and a special character).
  {
    const CoreFailure rules;
    const int result = OMKUtil().checkPasswordWithSecureInput(passwords.secureText(1), nullptr, true, 0);
    if (result != 0) {
      std::string why = "the new password is refused: " + rules.cause(result).text();
      if (result == OMK_ERR_PASSWORD_FORMAT) why += "; it needs 10 characters or more, with a letter, a digit and a special character";
      return fail("passwd", why, rules.cause(result).status);
    }
  }
  const Bytes signBefore = partBytes(*certificate, &OMKICertificate::getKeyDER);
  const CoreFailure failure;
  const int result = certificate->changePasswordWithSecureInput(passwords.secureText(0), passwords.secureText(1));
  const Bytes signAfter = partBytes(*certificate, &OMKICertificate::getKeyDER);
  const Bytes kmAfter = partBytes(*certificate, &OMKICertificate::getKMKeyDER);

  if (result != 0) {
    // The signing key may have taken the new password when the key-management key did not open.
    return failure.report("passwd",
                          signAfter != signBefore
                              ? "the key-management key does not open with the old password; the keys in the "
                                "folder are left as they were"
                              : "the password was not changed",
                          result);
  }
  if (!write) {
    std::puts("The new password opens the keys in memory. Nothing was written: add --write to save them.");
    return kDone;
  }
  if (const int written = source.writeKeys("passwd"); written != kDone) return written;
  const size_t keys = kmAfter.empty() ? 1 : 2;
  std::printf("The password was changed; %zu key file%s written.\n", keys, keys == 1 ? "" : "s");
  return kDone;
}

}  // namespace ommica
