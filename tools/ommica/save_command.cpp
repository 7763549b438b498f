// ommica save --media N FOLDER | --hex FILE: saves a certificate set into a medium's NPKI or GPKI
// tree, replacing a stored copy of the same certificate. The set comes from a folder (NPKI or GPKI
// file names) or from a file of four hex lines as `ommica export` writes them.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "OMKCertificateDB.h"
#include "OMKICertificateService.h"
#include "certificate_folder.h"
#include "certificate_selector.h"
#include "commands.h"
#include "omk/vlt_bin.h"

namespace ommica {
namespace {

// The four hex lines of a file (line ends LF or CRLF; the KM lines may be empty or missing).
bool readHexLines(const std::string &path, std::vector<std::string> &lines, std::string &error) {
  omk::ScopedBin bin;
  if (!readFile(path, bin, error)) return false;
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
    return false;
  }
  lines.resize(4);
  return true;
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
    certificate = std::make_unique<OMKICertificate>();
    CertificateFiles files;
    if (!loadFolder(folder, "save", files, *certificate)) return kFailed;
  } else {
    std::vector<std::string> lines;
    std::string error;
    if (!readHexLines(hexFile, lines, error)) {
      std::fprintf(stderr, "ommica save: %s\n", error.c_str());
      return kFailed;
    }
    OMKICertificate *rebuilt = nullptr;
    const int status = service.getCertificate(lines[0].c_str(), lines[1].c_str(), lines[2].c_str(), lines[3].c_str(),
                                              &rebuilt);
    certificate.reset(rebuilt);
    if (status != 0) {
      std::fprintf(stderr, "ommica save: cannot rebuild the certificate: %s\n", lastError().c_str());
      return kFailed;
    }
  }
  return saveIntoMedium(media, *certificate, "save");
}

int saveIntoMedium(int media, OMKICertificate &certificate, const char *command) {
  OMKICertificateService service;
  if (service.saveCertificate(media, &certificate) != 0) {
    std::fprintf(stderr, "ommica %s: %s\n", command, lastError().c_str());
    return kFailed;
  }
  std::string installed;
  OMKCertificateDB::getInstance()->getCertificateInstallPath(installed, media, certificate);
  std::printf("Saved into %s\n", installed.c_str());
  return kDone;
}

}  // namespace ommica
