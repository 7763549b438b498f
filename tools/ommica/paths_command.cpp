// ommica paths: where the core looks for certificates and keeps its own files.
#include <cstdio>
#include <string>

#include "OMKErrorState.h"
#include "OMKFileSystem.h"
#include "OMKUtil.h"
#include "commands.h"
#include "drive_names.h"
#include "platform/platform.h"

namespace ommica {

namespace {

// A Windows path with the host folder it stands for.
void printPath(const char *label, const std::string &path) {
  std::string host;
  if (platform::hostPath(path, host)) {
    std::printf("  %-22s %s  (%s)\n", label, path.c_str(), host.c_str());
  } else {
    std::printf("  %-22s %s\n", label, path.c_str());
  }
}

void printFailure(const char *label) {
  const OMKErrorState *state = getErrorState();
  std::printf("  %-22s failed: [%d][%s]\n", label, state->lastCode, state->lastMessage.c_str());
}

// One base folder of the certificate trees; false when it cannot be computed.
bool printBase(const char *label, int certificateType, int pathKind) {
  std::string base;
  if (OMKFileSystem().getBasePath(base, certificateType, pathKind) != 0) {
    printFailure(label);
    return false;
  }
  printPath(label, base);
  return true;
}

}  // namespace

int runPaths(std::span<const std::string_view> args) {
  if (!args.empty()) return usageError("paths", "takes no arguments");
  bool ok = true;
  std::puts("Base folders");
  ok &= printBase("NPKI (program files)", 101, 0);
  ok &= printBase("NPKI (user)", 101, 1);
  ok &= printBase("GPKI", 102, 0);

  std::puts("Private folder");
  const std::string privatePath = OMKUtil::getPrivatePath();
  if (privatePath.empty()) {
    printFailure("private folder");
    ok = false;
  } else {
    printPath("private folder", privatePath);
  }

  std::puts("Drives");
  std::string system;
  const char systemLetter = platform::systemDirectory(system) && !system.empty() ? system[0] : '\0';
  const uint32_t drives = platform::logicalDrives();
  for (int position = 0; position < 26; ++position) {
    if ((drives >> position & 1u) == 0) continue;
    const char letter = static_cast<char>('A' + position);
    const std::string root = std::string(1, letter) + ":\\";
    const std::string_view type = driveTypeName(platform::driveType(root));
    std::string host;
    const bool medium = platform::volumeInformation(root) && platform::hostPath(root, host);
    std::printf("  %s  %-9.*s %-7s %s\n", root.c_str(), static_cast<int>(type.size()), type.data(),
                letter == systemLetter ? "system" : "", medium ? host.c_str() : "(no medium)");
  }
  return ok ? kDone : kFailed;
}

}  // namespace ommica
