/*
 * Copies a folder tree depth first, calling copyFolder again for each subfolder. A failure is
 * remembered in the result while the loop goes on with the next entry, so -1 can still mean that
 * most of the tree arrived. A folder that cannot be listed is also shown to the user.
 */
#include "FolderCopy.h"

#include <windows.h>

#include <cstring>

#include "FindHandle.h"
#include "Folders.h"
#include "Messages.h"
#include "resource.h"

namespace omk::setup {

namespace {

bool isSelfOrParent(const char *name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

void reportSearchFailure(const std::string &pattern) {
  const std::wstring text = L"FindFirstFile() fail !\nSearch : [" + widen(pattern) + L"]";
  MessageBoxW(nullptr, text.c_str(), loadText(IDS_ERROR, L"").c_str(), MB_OK | MB_SYSTEMMODAL);
}

bool copyFile(const std::string &source, const std::string &target) {
  // CopyFileA cannot overwrite a read-only file, so that attribute is cleared on an existing
  // target first.
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return CopyFileA(source.c_str(), target.c_str(), FALSE) != 0;
}

}  // namespace

int copyFolder(const std::string &source, const std::string &target) {
  const std::string pattern = source + "\\*.*";
  WIN32_FIND_DATAA entry{};
  FindHandle search(FindFirstFileA(pattern.c_str(), &entry));
  if (!search.valid()) {
    reportSearchFailure(pattern);
    return -1;
  }
  int result = 0;
  do {
    // Only "." and ".." are passed over: a listing need not start with them (a drive's root does not).
    if (isSelfOrParent(entry.cFileName)) continue;
    const std::string from = source + "\\" + entry.cFileName;
    const std::string to = target + "\\" + entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // The subfolder must exist before its contents are copied; if it cannot be made, its whole
      // subtree is skipped.
      if (!ensureFolder(to) || copyFolder(from, to) != 0) result = -1;
    } else if (!copyFile(from, to)) {
      result = -1;
    }
  } while (FindNextFileA(search.get(), &entry));
  return result;
}

}  // namespace omk::setup
