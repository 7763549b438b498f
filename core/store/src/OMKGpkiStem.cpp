/*
 * Reads stem and extension from the text of the path alone, without touching the file system.
 */
#include "OMKGpkiStem.h"

bool gpkiStemOf(std::string_view path, std::string_view &stem, std::string_view &extension) {
  if (path.rfind(".cer") != std::string_view::npos) {
    extension = ".cer";
  } else if (path.rfind(".der") != std::string_view::npos) {
    extension = ".der";
  } else {
    return false;
  }
  size_t end = path.rfind("_sig");
  if (end == std::string_view::npos) end = path.rfind("_env");
  if (end == std::string_view::npos) return false;
  stem = path.substr(0, end);
  // Folder names count too: "E:\a.b\x_sig.cer" is rejected. Both outputs are already written here,
  // so use them only on true.
  return stem.find('.') == std::string_view::npos;
}
