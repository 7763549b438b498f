// ommica export --media N --issuer I --serial S: the four parts of a listed certificate as hex
// texts, one per line (signing certificate, signing key, KM certificate, KM key; an absent KM part
// gives an empty line). The keys stay encrypted as they are on the medium.
#include <cstdio>
#include <string>

#include "OMKICertificateService.h"
#include "certificate_selector.h"
#include "commands.h"
#include "failure.h"
#include "omk/vlt_bin.h"

namespace ommica {

int runExport(std::span<const std::string_view> args) {
  CertificateSelector selector;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (!takeSelectorOption(args, i, selector, error)) {
      return usageError("export", "bad argument \"" + std::string(args[i]) + "\"");
    }
    if (!error.empty()) return usageError("export", error);
  }
  if (!selector.complete()) return usageError("export", "needs --media, --issuer and --serial");

  OMKICertificateService service;
  std::string error;
  int status = kDone;
  OMKICertificate *certificate = findSelectedCertificate(service, selector, error, status);
  if (certificate == nullptr) return fail("export", error, status);
  omk::VltText hex[4];
  const CoreFailure failure;
  if (const int result =
          service.getCertificateHexString(certificate, hex[0].out(), hex[1].out(), hex[2].out(), hex[3].out());
      result != 0) {
    return failure.report("export", "cannot write the certificate as hex texts", result);
  }
  for (const auto &text : hex) std::printf("%s\n", text ? text.get() : "");
  return kDone;
}

}  // namespace ommica
