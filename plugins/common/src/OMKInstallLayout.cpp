/*
 * Locates files relative to this module's own place on disk and derives the installation folder
 * from them, unless the environment names one.
 */
#include "OMKInstallLayout.h"

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/paths.h"

namespace omk::script {

std::string besideThisModule(const std::string &relative) {
  // The function's own address identifies the module, so the search starts at this library and not
  // at the program that loaded it.
  std::string module, host;
  if (!platform::moduleFileName(reinterpret_cast<const void *>(&besideThisModule), module) ||
      !platform::hostPath(module, host)) {
    return {};
  }
  const size_t end = host.rfind('/');
  if (end == std::string::npos) return {};
  const std::string candidate = host.substr(0, end + 1) + relative;
  return platform::fileExists(candidate) ? candidate : std::string();
}

std::string installationFolder() {
  std::string folder;
  if (platform::environmentVariable("OMMICA_INSTALL_DIR", folder) && !folder.empty()) return folder;
  folder = besideThisModule("../share/ommica");
  // The folder counts only when its config entry exists as well.
  return folder.empty() || besideThisModule("../share/ommica/config").empty() ? std::string() : folder;
}

}  // namespace omk::script
