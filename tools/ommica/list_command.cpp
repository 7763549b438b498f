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

// The seven fields of each line of a certificate list string.
std::vector<std::vector<std::string>> linesOf(const std::string &list) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string &line : entriesOf(list)) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t dollar; (dollar = line.find('$', from)) != std::string::npos; from = dollar + 1) {
      fields.push_back(line.substr(from, dollar - from));
    }
    fields.push_back(line.substr(from));
    fields.resize(7);
    lines.push_back(std::move(fields));
  }
  return lines;
}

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
  const CoreFailure failure;
  if (const int result = service.getCertificateList(media, &list); result != 0) {
    return failure.report("list", "cannot list medium " + std::to_string(media), result);
  }
  const std::string text = list != nullptr ? list : "";
  std::free(list);
  if (raw) {
    std::fputs(text.c_str(), stdout);
    return kDone;
  }
  const auto lines = linesOf(text);
  if (lines.empty()) {
    std::printf("No certificates on medium %d.\n", media);
    return kDone;
  }
  // Fields: status, policy name, subject, issuer name, expiry, issuer, serial.
  std::puts("STATUS    EXPIRES              SERIAL");
  for (const auto &f : lines) {
    std::printf("%-9s %-20s %s\n", statusName(f[0]), f[4].c_str(), f[6].c_str());
    std::printf("          issuer:  %s (%s)\n", f[3].c_str(), f[5].c_str());
    std::printf("          policy:  %s\n", f[1].empty() ? "-" : f[1].c_str());
    std::printf("          subject: %s\n", f[2].c_str());
  }
  return kDone;
}

}  // namespace ommica
