// ommica info FOLDER | --media N --issuer I --serial S: every information field of a certificate set.
#include <cstdio>
#include <string>

#include "OMKCertificateFields.h"
#include "OMKICertificate.h"
#include "certificate_folder.h"
#include "certificate_source.h"
#include "commands.h"

namespace ommica {
namespace {

// Prints one certificate of the set; usage picks signing or key management for both the field list
// and the type.
void printFields(OMKICertificate &certificate, OMKCertificateUsage usage) {
  for (const auto &[name, value] : omk::certificateFields(certificate, usage)) {
    std::printf("%s: %s\n", name.c_str(), value.c_str());
  }
  // Starts at 0, so that is the number printed if the call below leaves it unset.
  int type = 0;
  certificate.getOfficialCertificateType(&type, usage);
  std::printf("officialCertificateType: %d\n", type);
}

}  // namespace

int runInfo(std::span<const std::string_view> args) {
  CertificateSource source;
  std::string error;
  // Stops at the first error, whether take reported it or the word was unknown, so the message
  // names the earliest bad argument.
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    if (!source.take(args, i, error)) error = "bad argument \"" + std::string(args[i]) + "\"";
  }
  if (error.empty()) error = source.check();
  if (!error.empty()) return usageError("info", error);

  int status = kDone;
  OMKICertificate *certificate = source.load("info", status);
  if (certificate == nullptr) return status;
  std::puts("[signing certificate]");
  printFields(*certificate, OMK_SIGN);
  // The key-management part is optional: empty DER bytes mean the set has none, and its section is
  // left out.
  if (!partBytes(*certificate, &OMKICertificate::getKMCertificateDER).empty()) {
    std::puts("[key-management certificate]");
    printFields(*certificate, OMK_KM);
  }
  return kDone;
}

}  // namespace ommica
