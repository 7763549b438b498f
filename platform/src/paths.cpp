// Windows-style paths to host paths: drive map, [links], ".." clamped at the root, and the
// case-insensitive match of each component against the entries that exist.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "ini.h"
#include "machine.h"
#include "platform/paths.h"

namespace platform::detail {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool hasDriveLetter(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])) != 0;
}

std::string join(const std::string &folder, std::string_view name) {
  std::string r = folder;
  if (r.empty() || r.back() != '/') r.push_back('/');
  r.append(name);
  return r;
}

// The name of the entry of folder that component stands for: the exact name when it exists, else
// the least (in byte order) entry equal without regard to ASCII case, else component itself.
// found tells whether an entry exists.
std::string matchEntry(const std::string &folder, const std::string &component, bool &found) {
  struct stat st {};
  if (::lstat(join(folder, component).c_str(), &st) == 0) {
    found = true;
    return component;
  }
  found = false;
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr) return component;
  std::string best;
  while (const dirent *e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (equalsNoCase(name, component) && (!found || name < best)) {
      best = name;
      found = true;
    }
  }
  ::closedir(dir);
  return found ? best : component;
}

bool prefixNoCase(const std::vector<std::string> &prefix, const std::vector<std::string> &path) {
  if (prefix.size() > path.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!equalsNoCase(prefix[i], path[i])) return false;
  }
  return true;
}

// Where a drive path starts on the host: the longest matching link, else the drive's folder.
// rest receives the components below that start.
bool driveStart(const Profile &p, char letter, const std::vector<std::string> &components, std::string &start,
                std::vector<std::string> &rest) {
  const Link *best = nullptr;
  for (const Link &link : p.links) {
    if (link.letter == letter && prefixNoCase(link.components, components) &&
        (best == nullptr || link.components.size() > best->components.size())) {
      best = &link;
    }
  }
  size_t skip = 0;
  if (best != nullptr) {
    start = best->folder;
    skip = best->components.size();
  } else {
    const size_t index = static_cast<size_t>(letter - 'A');
    Drive drive = p.drives[index];
    if (!drive.mapped && p.autoMounts) drive = currentDrives(p)[index];
    if (!drive.mapped || drive.folder.empty()) return false;
    start = drive.folder;
  }
  rest.assign(components.begin() + static_cast<std::ptrdiff_t>(skip), components.end());
  return true;
}

}  // namespace

void appendComponents(std::string_view text, std::vector<std::string> &out) {
  while (!text.empty()) {
    size_t i = 0;
    while (i < text.size() && !isSeparator(text[i])) ++i;
    std::string_view c = text.substr(0, i);
    text = text.substr(i < text.size() ? i + 1 : i);
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.emplace_back(c);
  }
}

bool splitDrivePath(std::string_view path, char &letter, std::vector<std::string> &components) {
  if (!hasDriveLetter(path)) return false;
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  components.clear();
  appendComponents(path.substr(2), components);
  return true;
}

}  // namespace platform::detail

namespace platform {

bool hostPath(std::string_view windowsPath, std::string &out) {
  using namespace detail;
  if (windowsPath.empty() || windowsPath.find('\0') != std::string_view::npos) return false;
  if (windowsPath.front() == '/') {
    // A host folder handed to the core (an installation folder, a test's folder) gets Windows
    // separators appended to it; they are separators here too.
    out.assign(windowsPath);
    std::replace(out.begin(), out.end(), '\\', '/');
    return true;
  }

  auto p = profile();
  std::string start;
  std::vector<std::string> rest;
  char letter = 0;
  std::vector<std::string> components;
  if (hasDriveLetter(windowsPath)) {
    splitDrivePath(windowsPath, letter, components);
    if (!driveStart(*p, letter, components, start, rest)) return false;
  } else if (windowsPath.front() == '\\') {
    // "\folder" is the root of the current drive, the system drive here; "\\server\share" is not
    // supported.
    letter = systemDriveLetter(*p);
    if (letter == 0 || (windowsPath.size() > 1 && windowsPath[1] == '\\')) return false;
    appendComponents(windowsPath, components);
    if (!driveStart(*p, letter, components, start, rest)) return false;
  } else {
    // Relative to the current folder; ".." may climb it up to the host root.
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    start = "/";
    appendComponents(cwd, rest);
    appendComponents(windowsPath, rest);
  }

  std::string path = start;
  bool exists = true;
  for (const std::string &component : rest) {
    // Below a missing folder nothing exists; the remaining components keep their spelling.
    std::string name = component;
    if (exists) name = matchEntry(path, component, exists);
    path = join(path, name);
  }
  out = std::move(path);
  return true;
}

}  // namespace platform
