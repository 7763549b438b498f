// ommica upload --relay URL (FOLDER | --media N --issuer I --serial S) [--code CODE]
//               [--secure TEXT | --password-stdin] [--trace]
//   puts a certificate set on the relay under an authentication code and prints the code;
// ommica download --relay URL --code CODE --media N [--trace]
//   fetches the set stored under the code and saves it into the medium.

#include <cstdio>
#include <memory>
#include <string>

#include "OMKICertificate.h"
#include "OMKInstallLayout.h"
#include "OMKIPCDownload.h"
#include "OMKIPCUpload.h"
#include "OMKSSLTrace.h"
#include "OMKUtil.h"
#include "VortaAcIO.h"
#include "certificate_source.h"
#include "commands.h"
#include "failure.h"
#include "password_input.h"

namespace ommica {
namespace {

// An authentication code, wiped when it goes.
struct CodeArgument {
  std::string text;
  ~CodeArgument() { VLT_Memory_Wipe(text.data(), text.size()); }
};

// The options both commands share.
struct RelayOptions {
  std::string relay;
  CodeArgument code;
  bool trace = false;

  // Takes args[i] when it is one of the shared options.
  bool take(std::span<const std::string_view> args, std::size_t &i, std::string &error) {
    if (args[i] == "--trace") {
      trace = true;
      return true;
    }
    if (args[i] != "--relay" && args[i] != "--code") return false;
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = std::string(args[i]) + " needs a value";
      return true;
    }
    (args[i] == "--relay" ? relay : code.text) = args[i + 1];
    ++i;
    return true;
  }
  // The SSL trace goes to standard error when asked for, nowhere otherwise.
  void applyTrace() const { OMKSetSSLTraceStream(trace ? stderr : nullptr); }
};

// The installation folder the sessions provision the configuration from (none: nothing to copy).
std::string installFolder() { return omk::script::installationFolder(); }

}  // namespace

int runUpload(std::span<const std::string_view> args) {
  RelayOptions options;
  CertificateSource source;
  PasswordInput password{{"--secure", "Certificate password: "}};
  std::string error;
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    if (!options.take(args, i, error) && !password.take(args, i, error) && !source.take(args, i, error)) {
      error = "bad argument \"" + std::string(args[i]) + "\"";
    }
  }
  if (error.empty()) error = source.check();
  if (error.empty() && options.relay.empty()) error = "needs --relay URL";
  if (!error.empty()) return usageError("upload", error);

  int status = kDone;
  OMKICertificate *certificate = source.load("upload", status);
  if (certificate == nullptr) return status;
  if (!password.read(error)) return inputError("upload", error);
  if (options.code.text.empty() && OMKUtil().makeRandomAuthenticationCode(&options.code.text) != 0) {
    return fail("upload", "no random authentication code could be made", kInternal);
  }
  options.applyTrace();
  const std::string install = installFolder();
  OMKIPCUpload upload(install.empty() ? nullptr : install.c_str());
  if (upload.setServerURL(options.relay.c_str()) != 0) return usageError("upload", "bad --relay URL");
  const CoreFailure failure;
  const int result =
      upload.setAuthenticationCodeWithSecureInput(options.code.text.c_str(), certificate, password.secureText(0));
  if (result != 0) return failure.report("upload", "cannot upload", result);
  std::printf("Uploaded. Authentication code: %s\n", options.code.text.c_str());
  return kDone;
}

int runDownload(std::span<const std::string_view> args) {
  RelayOptions options;
  int media = 0;
  bool mediaGiven = false;
  std::string error;
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    if (options.take(args, i, error)) continue;
    if (args[i] == "--media" && i + 1 < args.size() && parseDecimal(args[i + 1], media)) {
      mediaGiven = true;
      ++i;
    } else {
      error = "bad argument \"" + std::string(args[i]) + "\"";
    }
  }
  if (error.empty() && (options.relay.empty() || options.code.text.empty() || !mediaGiven)) {
    error = "needs --relay URL, --code CODE and --media N";
  }
  if (!error.empty()) return usageError("download", error);

  options.applyTrace();
  const std::string install = installFolder();
  OMKIPCDownload download(install.empty() ? nullptr : install.c_str());
  if (download.setServerURL(options.relay.c_str()) != 0) return usageError("download", "bad --relay URL");
  OMKICertificate *received = nullptr;
  const CoreFailure failure;
  const int result = download.setAuthenticationCode(options.code.text.c_str(), &received);
  if (result != 0) return failure.report("download", "cannot download", result);
  std::unique_ptr<OMKICertificate> certificate(received);
  return saveIntoMedium(media, *certificate, "download");
}

}  // namespace ommica
