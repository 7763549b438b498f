/*
 * Turns a module's address into its four-part file version, or into a fixed text naming the step
 * that failed, so callers get a printable string either way.
 */
#include <string>

#include "OMKScriptHost.h"
#include "platform/modules.h"

namespace omk::script {

std::string moduleVersionText(const void *moduleAddress, std::string_view separator) {
  std::string path;
  if (moduleAddress == nullptr || !platform::moduleFileName(moduleAddress, path)) return "NO DLL MODULE";
  platform::FileVersion version;
  switch (platform::fileVersion(path, version)) {
    case platform::kFileVersionOk:
      break;
    case platform::kNoFileVersion:
      return "NO FILE VERSION";
    default:
      return "FAILED TO QUERY VERSION";
  }
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += separator;
    // Only the low byte is shown: parts 1, 2, 3, 260 with "." give 1.2.3.4.
    text += std::to_string(version.parts[i] & 0xFF);
  }
  return text;
}

}  // namespace omk::script
