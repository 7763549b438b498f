// Whether a certificate folder can be had: asked before anything is fetched that only a save could
// keep.
#include <io.h>

#include "platform/files.h"
#include "wide.h"

namespace platform {

bool folderCanBeMade(std::string_view path) {
  std::wstring place;
  if (path.empty() || path.find('\0') != std::string_view::npos || !detail::toWide(path, place)) return false;
  while (true) {
    const DWORD attributes = ::GetFileAttributesW(place.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && ::_waccess(place.c_str(), 2) == 0;
    }
    // Only a folder that is not there yet sends the question up; a slot without a medium, a drive
    // that is not mapped or a refused look answers it.
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    const size_t separator = place.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return false;
    const bool belowRoot = separator == 2 && place.size() > 3 && place[1] == L':';
    if (separator <= 2 && !belowRoot) return false;
    place.resize(belowRoot ? 3 : separator);
  }
}

}  // namespace platform
