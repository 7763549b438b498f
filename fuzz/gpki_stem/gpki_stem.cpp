// The file names of a GPKI class folder come from whatever lies on a medium. The input is one path
// as the listing sees it. A stem it yields must be the path up to a "_sig" or "_env" that the path
// holds right after it, hold no ".", and come with the extension the path names (".cer" wins over
// ".der"); the files the listing then opens (stem + "_sig" + extension and so on) are built from it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "OMKCertificateFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view path(reinterpret_cast<const char *>(data), size);
  std::string_view stem;
  std::string_view extension;
  const bool named = omk::store::gpkiStemOf(path, stem, extension);
  const bool hasCer = path.find(".cer") != std::string_view::npos;
  const bool hasDer = path.find(".der") != std::string_view::npos;
  const bool hasSuffix = path.find("_sig") != std::string_view::npos || path.find("_env") != std::string_view::npos;
  if (!named) {
    // Refused only for a missing extension or suffix, or a dot in the stem.
    if ((hasCer || hasDer) && hasSuffix && stem.find('.') == std::string_view::npos) std::abort();
    return 0;
  }
  if (stem.data() != path.data() || stem.size() > path.size()) std::abort();
  const std::string_view suffix = path.substr(stem.size(), 4);
  if (suffix != "_sig" && suffix != "_env") std::abort();
  // The last "_sig" ends the stem, whatever "_env" follows it; else the last "_env".
  if (suffix == "_env" && path.find("_sig") != std::string_view::npos) std::abort();
  if (path.find(suffix, stem.size() + 1) != std::string_view::npos) std::abort();
  if (stem.find('.') != std::string_view::npos) std::abort();
  if (extension != (hasCer ? ".cer" : ".der") || (!hasCer && !hasDer)) std::abort();
  return 0;
}
