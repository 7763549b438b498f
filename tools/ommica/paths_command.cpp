// ommica paths: where the core looks for certificates and keeps its own files.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OMKICoreError.h"
#include "OMKICertificateService.h"
#include "OMKUtil.h"
#include "commands.h"
#include "drive_names.h"
#include "failure.h"
#include "platform/platform.h"
#include "platform/profile.h"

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

// The line of a folder that cannot be computed; the exit status of the cause.
int printFailure(const char *label, const CoreFailure &failure, int result) {
  const Cause cause = failure.cause(result);
  std::printf("  %-22s failed: %s\n", label, cause.text().c_str());
  return cause.status;
}

// One base folder of the certificate trees; kDone, or the exit status when it cannot be computed.
int printBase(OMKICertificateService &service, const char *label, int certificateType, int pathKind) {
  char *base = nullptr;
  const CoreFailure failure;
  if (const int result = service.getBasePath(certificateType, pathKind, &base); result != 0) {
    return printFailure(label, failure, result);
  }
  printPath(label, base);
  std::free(base);
  return kDone;
}

}  // namespace

int runPaths(std::span<const std::string_view> args) {
  if (!args.empty()) return usageError("paths", "takes no arguments");
  int status = kDone;
  const auto keep = [&status](int result) {
    if (status == kDone) status = result;
  };
  OMKICertificateService service;
  std::puts("Base folders");
  keep(printBase(service, "NPKI (program files)", 101, 0));
  keep(printBase(service, "NPKI (user)", 101, 1));
  keep(printBase(service, "GPKI", 102, 0));

  std::puts("Private folder");
  const CoreFailure failure;
  const std::string privatePath = OMKUtil::getPrivatePath();
  if (privatePath.empty()) {
    int code = 0;
    OMKICoreError().getLastErrorCode(&code);
    keep(printFailure("private folder", failure, code));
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

  // Folders that lie elsewhere on the host than their drive's folder: where a certificate tree
  // really is when one of the base folders above falls under a link.
  const std::vector<platform::FolderLink> links = platform::folderLinks();
  std::puts("Links");
  if (links.empty()) std::puts("  (none)");
  for (const platform::FolderLink &link : links) {
    std::printf("  %s  ->  %s\n", link.windowsPrefix.c_str(), link.hostFolder.c_str());
  }
  return status;
}

}  // namespace ommica
