// ommica info FOLDER: every information field of the certificate set in a folder.
#include <cstdio>
#include <string>

#include "OMKCertificateFields.h"
#include "OMKICertificate.h"
#include "certificate_folder.h"
#include "commands.h"

namespace ommica {
namespace {

void printFields(OMKICertificate &certificate, OMKCertificateUsage usage) {
  for (const auto &[name, value] : omk::certificateFields(certificate, usage)) {
    std::printf("%s: %s\n", name.c_str(), value.c_str());
  }
  int type = 0;
  certificate.getOfficialCertificateType(&type, usage);
  std::printf("officialCertificateType: %d\n", type);
}

}  // namespace

int runInfo(std::span<const std::string_view> args) {
  if (args.size() != 1 || args[0].starts_with("--")) return usageError("info", "takes one folder");
  CertificateFiles files;
  OMKICertificate certificate;
  if (!loadFolder(std::string(args[0]), "info", files, certificate)) return kFailed;
  std::puts("[signing certificate]");
  printFields(certificate, OMK_SIGN);
  if (!files.kmCertificate.empty()) {
    std::puts("[key-management certificate]");
    printFields(certificate, OMK_KM);
  }
  return kDone;
}

}  // namespace ommica
