/*
 * Collects the three selector options and turns them into one certificate of a medium. The lookup
 * first lists the medium and counts the lines that match, and asks the store for the certificate
 * only when the choice is not ambiguous. Faults come back as a message and a status for the caller
 * to print.
 */
#include "certificate_selector.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "failure.h"

namespace ommica {

// True means only that the argument was recognised. A missing or bad value also returns true, so
// the caller must look at `error` as well.
bool takeSelectorOption(std::span<const std::string_view> args, std::size_t &i, CertificateSelector &selector,
                        std::string &error) {
  const std::string_view option = args[i];
  if (option != "--media" && option != "--issuer" && option != "--serial") return false;
  if (option == "--media") {
    // A bad number leaves mediaGiven false, so complete() fails too.
    selector.mediaGiven = takeDecimal(args, i, selector.media, error);
    return true;
  }
  if (i + 1 >= args.size()) {
    error = std::string(option) + " needs a value";
    return true;
  }
  const std::string_view value = args[++i];
  if (option == "--issuer") {
    // The given flag is kept apart from the text because an empty value is accepted: --issuer ""
    // counts as given and, as a prefix, matches every issuer.
    selector.issuer = value;
    selector.issuerGiven = true;
  } else {
    selector.serial = value;
    selector.serialGiven = true;
  }
  return true;
}

OMKICertificate *findSelectedCertificate(OMKICertificateService &service, const CertificateSelector &selector,
                                         std::string &error, int &status) {
  char *list = nullptr;
  const CoreFailure failure;
  if (const int result = service.getCertificateList(selector.media, &list); result != 0) {
    const Cause cause = failure.cause(result);
    error = "cannot list medium " + std::to_string(selector.media) + ": " + cause.text();
    status = cause.status;
    return nullptr;
  }
  // The list is copied before it is freed, and a null list is read as an empty one.
  const std::string text = list != nullptr ? list : "";
  std::free(list);
  // The store takes the first certificate whose issuer and serial start with the given texts; a
  // user who typed a prefix of two would get either one. Name them instead, as for any ambiguous
  // short name.
  std::vector<std::string> candidates;
  for (const auto &fields : certificateLines(text)) {
    // Both prefixes must match the same line. With serials 1a2b and 1a3c under one issuer,
    // --serial 1a finds two candidates and --serial 1a2 finds one.
    if (fields[kListIssuer].starts_with(selector.issuer) && fields[kListSerial].starts_with(selector.serial)) {
      candidates.push_back("  --issuer \"" + fields[kListIssuer] + "\" --serial " + fields[kListSerial] + "  (" +
                           fields[kListSubject] + ")");
    }
  }
  if (candidates.size() > 1) {
    error = "--issuer \"" + selector.issuer + "\" --serial \"" + selector.serial + "\" matches " +
            std::to_string(candidates.size()) + " certificates on medium " + std::to_string(selector.media) +
            "; give more of the serial:";
    for (const std::string &candidate : candidates) error += "\n" + candidate;
    status = kUsage;
    return nullptr;
  }
  // Reached with one candidate or none; with none, the store's own lookup decides, and its failure
  // becomes kNotFound.
  OMKICertificate *certificate = nullptr;
  if (service.getCertificate(selector.media, selector.issuer.c_str(), selector.serial.c_str(), &certificate) != 0) {
    error = "no certificate of issuer \"" + selector.issuer + "\" and serial \"" + selector.serial + "\" on medium " +
            std::to_string(selector.media);
    status = kNotFound;
    return nullptr;
  }
  return certificate;
}

}  // namespace ommica
