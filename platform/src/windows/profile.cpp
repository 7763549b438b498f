// The per-machine folder of the Windows edition: OMMICA_HOME when set, else "Ommica" in the user's
// local application data. The machine itself is the real one, so there is no machine.conf.
#include "platform/profile.h"

#include <shlobj.h>

#include <mutex>

#include "platform/environment.h"
#include "platform/files.h"
#include "wide.h"

namespace platform {
namespace {

struct Folder {
  std::mutex lock;
  bool known = false;
  bool made = false;
  std::string path;
};

Folder &folder() {
  static Folder f;
  return f;
}

std::string findFolder(bool &made) {
  std::string path;
  if (!environmentVariable("OMMICA_HOME", path) || path.empty()) {
    wchar_t buffer[MAX_PATH + 1] = {};
    std::string local;
    if (::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, buffer) !=
            S_OK ||
        !detail::fromWide(detail::bufferText(buffer, MAX_PATH + 1), local)) {
      return {};
    }
    path = local + "\\Ommica";
  }
  FileInfo info;
  if (statFile(path, info)) return info.kind == kFileDirectory ? path : std::string();
  std::wstring w;
  if (!detail::toWide(path, w) || ::SHCreateDirectoryExW(nullptr, w.c_str(), nullptr) != ERROR_SUCCESS) return {};
  made = true;
  return path;
}

}  // namespace

std::string profileFolder() {
  Folder &f = folder();
  const std::lock_guard<std::mutex> hold(f.lock);
  if (!f.known) {
    f.path = findFolder(f.made);
    f.known = !f.path.empty();
  }
  return f.path;
}

bool profileMade() {
  profileFolder();
  Folder &f = folder();
  const std::lock_guard<std::mutex> hold(f.lock);
  return f.made;
}

// A real machine's folders are where its drives put them: nothing is linked elsewhere.
std::vector<FolderLink> folderLinks() { return {}; }

void reloadProfile() {
  Folder &f = folder();
  const std::lock_guard<std::mutex> hold(f.lock);
  f.known = false;
  f.made = false;
  f.path.clear();
}

}  // namespace platform
