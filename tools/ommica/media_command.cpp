// ommica media [--type N] [--raw]
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "OMKCertificateDB.h"
#include "commands.h"
#include "drive_names.h"
#include "platform/drives.h"

namespace ommica {

namespace {

bool parseInt(std::string_view text, int &value) {
  const char *end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

int runMedia(std::span<const std::string_view> args) {
  int type = 0;
  bool raw = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--raw") {
      raw = true;
    } else if (args[i] == "--type" && i + 1 < args.size() && parseInt(args[i + 1], type)) {
      ++i;
    } else {
      std::fprintf(stderr, "ommica media: bad argument \"%.*s\"\n\n", static_cast<int>(args[i].size()),
                   args[i].data());
      printUsage(true);
      return kUsage;
    }
  }

  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  char *list = nullptr;
  store->getMediaList(type, &list);
  if (list == nullptr) {
    std::fputs("ommica media: out of memory\n", stderr);
    return kFailed;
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
