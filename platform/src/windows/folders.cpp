// The system, Windows and program-files folders.
#include "platform/folders.h"

#include <shlobj.h>

#include "wide.h"

namespace platform {
namespace {

using FolderCall = UINT(WINAPI *)(LPWSTR, UINT);

// On success these calls return the length without the terminator, and on a short buffer the size
// they would need. With room for 261 characters, a count above 260 therefore means nothing usable
// was written.
bool folderFrom(FolderCall call, std::string &out) {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT n = call(buffer, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH && detail::fromWide(std::wstring_view(buffer, n), out);
}

}  // namespace

bool systemDirectory(std::string &out) { return folderFrom(::GetSystemDirectoryW, out); }

bool windowsDirectory(std::string &out) { return folderFrom(::GetWindowsDirectoryW, out); }

std::string programFilesDirectory() {
  wchar_t buffer[MAX_PATH + 1] = {};
  std::string out;
  // A folder that does not exist gives S_FALSE, which counts as failure here and yields an empty
  // string.
  if (::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK ||
      !detail::fromWide(detail::bufferText(buffer, MAX_PATH + 1), out)) {
    return {};
  }
  return out;
}

}  // namespace platform
