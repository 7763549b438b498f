// ommica media [--type N] [--raw]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OMKErrorCodes.h"
#include "OMKICertificateService.h"
#include "commands.h"
#include "drive_names.h"
#include "failure.h"
#include "platform/drives.h"

namespace ommica {
namespace {

// The media list string of one type; false (the failure written) when the service has none.
bool mediaList(OMKICertificateService &service, int type, std::string &out, int &status) {
  char *list = nullptr;
  const CoreFailure failure;
  // Success with a null list is reported as OMK_ERR_ALLOCATE, which the failure table words as
  // "out of memory". On failure out stays untouched and status carries the exit status.
  if (const int result = service.getMediaList(type, &list); result != 0 || list == nullptr) {
    status = failure.report("media", "cannot list the media", result != 0 ? result : OMK_ERR_ALLOCATE);
    return false;
  }
  out = list;
  std::free(list);
  return true;
}

}  // namespace

int runMedia(std::span<const std::string_view> args) {
  int type = 0;
  bool raw = false;
  if (std::string error; !parseListingOptions(args, "--type", type, raw, error)) return usageError("media", error);

  OMKICertificateService service;
  std::string list;
  int status = kDone;
  // The type given by the user counts only with --raw; the table needs type 0 for the drives and
  // type 1 for their codes.
  if (!mediaList(service, raw ? type : 0, list, status)) return status;
  if (raw) {
    std::fputs(list.c_str(), stdout);
    return kDone;
  }
  std::string codes;
  if (!mediaList(service, 1, codes, status)) return status;
  const std::vector<std::string> roots = entriesOf(list);
  if (roots.empty()) {
    std::puts("No storage media besides the system drive.");
    return kDone;
  }
  const std::vector<std::string> numbers = entriesOf(codes);
  std::puts("CODE  DRIVE  TYPE");
  // Drives and codes come from two separate calls and are paired by position, so the shorter list
  // sets the row count: three drives with two codes give two rows.
  for (size_t i = 0; i < roots.size() && i < numbers.size(); ++i) {
    const std::string_view name = driveTypeName(platform::driveType(roots[i]));
    // A string_view carries its own length, hence the int precision; drive type 3 prints "fixed".
    std::printf("%-5s %-6s %.*s\n", numbers[i].c_str(), roots[i].c_str(), static_cast<int>(name.size()), name.data());
  }
  return kDone;
}

}  // namespace ommica
