// ommica list [--media N] [--raw]: the certificate list of a medium (default the local disk).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OMKICertificateService.h"
#include "commands.h"
#include "failure.h"

namespace ommica {
namespace {

// Only "0" and "1" are told apart; any other text, an empty one included, reads as "expired".
const char *statusName(const std::string &digit) {
  if (digit == "0") return "valid";
  if (digit == "1") return "expiring";
  return "expired";
}

}  // namespace

int runList(std::span<const std::string_view> args) {
  int media = 0;
  bool raw = false;
  if (std::string error; !parseListingOptions(args, "--media", media, raw, error)) return usageError("list", error);

  OMKICertificateService service;
  char *list = nullptr;
  // Must be constructed before the service call: its constructor resets the error record, and
  // report() reads what was recorded since.
  const CoreFailure failure;
  if (const int result = service.getCertificateList(media, &list); result != 0) {
    return failure.report("list", "cannot list medium " + std::to_string(media), result);
  }
  // A null list counts as an empty one. The text is copied so the buffer can be freed here, before
  // the several returns below.
  const std::string text = list != nullptr ? list : "";
  std::free(list);
  // Comes before the empty check, so a raw empty list prints nothing instead of the sentence meant
  // for people.
  if (raw) {
    std::fputs(text.c_str(), stdout);
    return kDone;
  }
  const auto lines = certificateLines(text);
  if (lines.empty()) {
    std::printf("No certificates on medium %d.\n", media);
    return kDone;
  }
  std::puts("STATUS    EXPIRES              SERIAL");
  for (const auto &f : lines) {
    // Widths 9 and 20 plus one space each put the columns under EXPIRES and SERIAL.
    std::printf("%-9s %-20s %s\n", statusName(f[kListStatus]), f[kListExpiry].c_str(), f[kListSerial].c_str());
    std::printf("          issuer:  %s (%s)\n", f[kListIssuerName].c_str(), f[kListIssuer].c_str());
    std::printf("          policy:  %s\n", f[kListPolicy].empty() ? "-" : f[kListPolicy].c_str());
    std::printf("          subject: %s\n", f[kListSubject].c_str());
  }
  return kDone;
}

}  // namespace ommica
