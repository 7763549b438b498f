// ommica passwd (FOLDER | --media N --issuer I --serial S) [--old TEXT] [--new TEXT] [--password-stdin]
// [--write]:
// re-encrypts the keys of a certificate set under a new password, and with --write saves them back
// to the files they were read from.
#include <cstdio>
#include <string>
#include <vector>

#include "OMKICertificate.h"
#include "VortaAcIO.h"
#include "certificate_folder.h"
#include "certificate_source.h"
#include "commands.h"
#include "failure.h"
#include "password_input.h"
#include "platform/files.h"

namespace ommica {
namespace {

using Bytes = std::vector<unsigned char>;

bool writeFile(const std::string &path, const Bytes &bytes) {
  VLT_BIN bin{static_cast<uint32_t>(bytes.size()), const_cast<unsigned char *>(bytes.data())};
  return VLT_File_WriteBin(path.c_str(), &bin) == 0;
}

struct KeyFile {
  std::string path;
  Bytes original;
  Bytes changed;
};

// Writes every key beside its file, then moves them into place; if a step fails, the keys already
// moved get their original bytes back, so the folder never holds a pair under two passwords.
bool saveKeys(const std::vector<KeyFile> &keys, std::string &error) {
  for (const KeyFile &key : keys) {
    if (!writeFile(key.path + ".new", key.changed)) {
      error = "cannot write " + key.path + ".new";
      for (const KeyFile &k : keys) platform::removeFile(k.path + ".new");
      return false;
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (platform::replaceFile(keys[i].path + ".new", keys[i].path)) continue;
    error = "cannot replace " + keys[i].path;
    for (std::size_t j = 0; j < i; ++j) {
      if (!writeFile(keys[j].path, keys[j].original)) error += "; and cannot restore " + keys[j].path;
    }
    for (const KeyFile &k : keys) platform::removeFile(k.path + ".new");
    return false;
  }
  return true;
}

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
  const Bytes signBefore = partBytes(*certificate, &OMKICertificate::getKeyDER);
  const Bytes kmBefore = partBytes(*certificate, &OMKICertificate::getKMKeyDER);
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
  const CertificateFiles &files = source.files();
  std::vector<KeyFile> keys = {{files.signKey, signBefore, signAfter}};
  if (!files.kmKey.empty()) keys.push_back({files.kmKey, kmBefore, kmAfter});
  if (!saveKeys(keys, error)) return fail("passwd", error, kIoError);
  std::printf("The password was changed; %zu key file%s written.\n", keys.size(), keys.size() == 1 ? "" : "s");
  return kDone;
}

}  // namespace ommica
