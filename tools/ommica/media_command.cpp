// ommica media [--type N] [--raw]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "OMKCertificateDB.h"
#include "commands.h"
#include "drive_names.h"
#include "platform/drives.h"

namespace ommica {

int runMedia(std::span<const std::string_view> args) {
  int type = 0;
  bool raw = false;
  if (std::string error; !parseListingOptions(args, "--type", type, raw, error)) return usageError("media", error);

  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  char *list = nullptr;
  store->getMediaList(type, &list);
  if (list == nullptr) {
    std::fputs("ommica media: out of memory\n", stderr);
    return kInternal;
  }
  if (raw) {
    std::fputs(list, stdout);
    std::free(list);
    return kDone;
  }
  std::free(list);

  if (store->mediaTable().empty()) {
    std::puts("No storage media besides the system drive.");
    return kDone;
  }
  std::puts("CODE  DRIVE  TYPE");
  for (const auto &[code, root] : store->mediaTable()) {
    const std::string_view name = driveTypeName(platform::driveType(root));
    std::printf("%-5d %-6s %.*s\n", code, root.c_str(), static_cast<int>(name.size()), name.data());
  }
  return kDone;
}

}  // namespace ommica
