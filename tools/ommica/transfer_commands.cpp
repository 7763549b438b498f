// ommica upload --relay URL (FOLDER | --media N --issuer I --serial S) [--code CODE]
//               [--secure TEXT | --password-stdin] [--trace]
//   puts a certificate set on the relay under an authentication code and prints the code;
// ommica download --relay URL --code CODE --media N [--trace]
//   fetches the set stored under the code and saves it into the medium.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "OMKICertificate.h"
#include "OMKInstallLayout.h"
#include "OMKIPCUpload.h"
#include "OMKSSLTrace.h"
#include "OMKScriptHost.h"
#include "OMKUtil.h"
#include "VortaAcIO.h"
#include "certificate_source.h"
#include "commands.h"
#include "failure.h"
#include "password_input.h"
#include "platform/environment.h"
#include "platform/paths.h"

namespace ommica {
namespace {

// A relay address the transfer can use: http:// or https://, a host name or IPv4 address, an
// optional port and an optional path. Anything else is a typing fault, not a relay to try.
bool isRelayUrl(std::string_view url) {
  std::string lower(url);
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view text(lower);
  std::string_view rest;
  if (text.starts_with("http://")) {
    rest = text.substr(7);
  } else if (text.starts_with("https://")) {
    rest = text.substr(8);
  } else {
    return false;
  }
  const std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view host = authority.substr(0, authority.find(':'));
  if (host.empty() || host.front() == '.' || host.find("..") != std::string_view::npos) return false;
  for (const char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  if (host.size() < authority.size()) {
    int port = 0;
    if (!parseDecimal(authority.substr(host.size() + 1), port) || port < 1 || port > 65535) return false;
  }
  for (const char c : rest) {
    if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// An authentication code as the code maker makes it: exactly twelve digits. The PKCS#12 password
// is derived from the code, so a short one would make the certificate easy to open on the relay.
bool isAuthenticationCode(std::string_view code) {
  return code.size() == 12 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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
  // After the arguments: "" or what is wrong with the relay's address.
  std::string check() const {
    return isRelayUrl(relay) ? std::string() : "--relay " + relay + ": not an http:// or https:// URL";
  }
  // The SSL trace goes to standard error when asked for, nowhere otherwise.
  void applyTrace() const { OMKSetSSLTraceStream(trace ? stderr : nullptr); }
};

// The installation folder the sessions provision the configuration from (none: nothing to copy).
std::string installFolder() { return omk::script::installationFolder(); }

using Step = omk::script::DownloadReport::Step;

// A folder of the medium with the host folder it lies in, when that is elsewhere.
std::string withHostFolder(const std::string &folder) {
  std::string host;
  const std::string shown = shownFolder(folder);
  return platform::hostPath(folder, host) && host != shown ? shown + " (" + host + ")" : shown;
}

// What a download ended with, in words: where it was saved, or what stopped it and whether the
// certificate is still on the relay or kept here.
int downloadOutcome(int media, int result, Cause cause, const omk::script::DownloadReport &report) {
  const std::string untouched = "; nothing was fetched: the code is still good";
  const std::string kept = report.failed == Step::kElevation
                               ? "; kept; run the same download again once the elevated save is allowed"
                               : "; kept; run the same download again once " +
                                     (report.folder.empty() ? std::string("the certificate folder")
                                                            : withHostFolder(report.folder)) +
                                     " can be written";
  const std::string doing = "cannot save into medium " + std::to_string(media) + ": ";
  switch (report.failed) {
    case Step::kNone:
      return saveOutcome(media, 0, cause, report.folder, "download",
                         report.fromPending ? " (the copy an earlier download kept; the relay was not asked)" : "");
    case Step::kCheck:
      if (!report.folder.empty()) cause.words = "the folder " + withHostFolder(report.folder) + " cannot be made or written";
      return fail("download", doing + cause.text() + untouched, cause.status);
    case Step::kElevation:
      return fail("download", doing + "the save needs an elevated control and none could be had" +
                                  (report.kept ? kept : untouched),
                  kRefused);
    case Step::kFetch:
    case Step::kOpen:
      return fail("download", "cannot download: " + cause.text(), cause.status);
    case Step::kSave:
      return saveOutcome(media, result, cause, report.folder, "download", report.kept ? kept : "");
  }
  return kInternal;
}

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
  if (error.empty()) error = options.check();
  if (error.empty() && !options.code.text.empty() && !isAuthenticationCode(options.code.text)) {
    error = "--code: an authentication code is exactly 12 digits";
  }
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
  // The relay holds the certificate now and the code is its only key: when standard output
  // cannot take it, standard error gets it.
  if (finishOutput("upload") != kDone) {
    std::fprintf(stderr, "ommica upload: the certificate was uploaded; authentication code: %s\n",
                 options.code.text.c_str());
    return kIoError;
  }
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
  if (error.empty()) error = options.check();
  if (!error.empty()) return usageError("download", error);

  options.applyTrace();
  const std::string install = installFolder();
  // The method set's download, so the checks before the relay is asked and the copy kept after it
  // are the ones every host has; the user saves into their own folders without an elevated control.
  omk::script::HostOptions hostOptions;
  hostOptions.installFolder = install.empty() ? nullptr : install.c_str();
  hostOptions.saveInProcess = true;
  omk::script::Host host(std::move(hostOptions));
  if (host.OMKPCDownload(options.relay.c_str()) != 0) return usageError("download", "bad --relay URL");
  const CoreFailure failure;
  omk::script::DownloadReport report;
  const int result = host.downloadAndSave(options.code.text.c_str(), media, report);
  return downloadOutcome(media, result, failure.cause(result), report);
}

}  // namespace ommica
