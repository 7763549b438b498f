// ommica save --media N FOLDER | --hex FILE: saves a certificate set into a medium's NPKI or GPKI
// tree, replacing a stored copy of the same certificate. The set comes from a folder (NPKI or GPKI
// file names) or from a file of four hex lines as `ommica export` writes them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "OMKICertificateService.h"
#include "certificate_folder.h"
#include "certificate_selector.h"
#include "commands.h"
#include "failure.h"
#include "omk/vlt_bin.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace ommica {
namespace {

// The four hex lines of a file (line ends LF or CRLF; the KM lines may be empty or missing).
bool readHexLines(const std::string &path, std::vector<std::string> &lines, std::string &error, int &status) {
  omk::ScopedBin bin;
  if (!readFile(path, bin, error, status)) return false;
  const auto bytes = bin.bytes();
  std::string text(bytes.begin(), bytes.end());
  lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  while (lines.size() > 4 && lines.back().empty()) lines.pop_back();
  if (lines.size() < 2 || lines.size() > 4 || lines[0].empty() || lines[1].empty()) {
    error = path + " must hold four hex lines: certificate, key, KM certificate, KM key";
    status = kRefused;
    return false;
  }
  lines.resize(4);
  return true;
}

// The first folder along `folder` (a Windows path) that exists as something else than a folder;
// "" when there is none.
std::string fileInTheWay(const std::string &folder) {
  const size_t root = folder.find(":\\");
  if (root == std::string::npos) return {};
  for (size_t end = root + 2; end < folder.size();) {
    end = std::min(folder.find('\\', end + 1), folder.size());
    const std::string prefix = folder.substr(0, end);
    platform::FileInfo info;
    if (!platform::statFile(prefix, info)) return {};
    if (info.kind != platform::kFileDirectory) return prefix;
  }
  return {};
}

// The store joins a drive root and its folders as "E:\\NPKI"; a user reads and types "E:\NPKI".
std::string shownPath(std::string path) {
  if (const size_t root = path.find(":\\\\"); root != std::string::npos) path.erase(root + 1, 1);
  return path;
}

}  // namespace

int runSave(std::span<const std::string_view> args) {
  int media = 0;
  bool mediaGiven = false;
  std::string hexFile;
  std::string folder;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--media") {
      std::string error;
      if (!takeDecimal(args, i, media, error)) return usageError("save", error);
      mediaGiven = true;
    } else if (args[i] == "--hex" && i + 1 < args.size() && hexFile.empty()) {
      hexFile = args[++i];
    } else if (!args[i].starts_with("--") && folder.empty()) {
      folder = args[i];
    } else {
      return usageError("save", "bad argument \"" + std::string(args[i]) + "\"");
    }
  }
  if (!mediaGiven || hexFile.empty() == folder.empty()) {
    return usageError("save", "needs --media and either a folder or --hex FILE");
  }

  OMKICertificateService service;
  std::unique_ptr<OMKICertificate> certificate;
  if (!folder.empty()) {
    if (const int status = loadFolder(service, folder, "save", certificate); status != kDone) return status;
  } else {
    std::vector<std::string> lines;
    std::string error;
    if (int status = kDone; !readHexLines(hexFile, lines, error, status)) return fail("save", error, status);
    OMKICertificate *rebuilt = nullptr;
    const CoreFailure failure;
    const int result = service.getCertificate(lines[0].c_str(), lines[1].c_str(), lines[2].c_str(), lines[3].c_str(),
                                              &rebuilt);
    certificate.reset(rebuilt);
    if (result != 0) return failure.report("save", "cannot rebuild the certificate", result);
  }
  return saveIntoMedium(media, *certificate, "save");
}

int saveIntoMedium(int media, OMKICertificate &certificate, const char *command) {
  OMKICertificateService service;
  const CoreFailure failure;
  const int result = service.saveCertificate(media, &certificate);
  // The cause is read before the next call records codes of its own.
  const Cause cause = result != 0 ? failure.cause(result) : Cause{};
  // The folder is asked for after the save: the save refreshes the medium the folder lies on.
  std::string folder;
  if (char *path = nullptr; service.getCertificateInstallPath(media, &certificate, &path) == 0) {
    folder = path;
    std::free(path);
  }
  return saveOutcome(media, result, cause, folder, command, {});
}

int saveOutcome(int media, int result, Cause cause, const std::string &installFolder, const char *command,
                const std::string &after) {
  const std::string folder = shownPath(installFolder);
  if (result != 0) {
    // A file where a folder of the certificate's path should be is the usual reason a write fails.
    if (const std::string file = fileInTheWay(folder); cause.status == kIoError && !file.empty()) {
      cause.words = "the folder " + file + " is a file";
    }
    return fail(command, "cannot save into medium " + std::to_string(media) + ": " + cause.text() + after, cause.status);
  }
  std::printf("Saved into %s%s\n", folder.c_str(), after.c_str());
  // The machine's drives and links put it somewhere on this host: say where, so the files can be
  // found without working the drive map out.
  if (std::string host; platform::hostPath(folder, host)) std::printf("Host folder: %s\n", host.c_str());
  return kDone;
}

std::string shownFolder(const std::string &folder) { return shownPath(folder); }

}  // namespace ommica
