// Windows-style paths to host paths: drive map, [links], ".." clamped at the root; the walk below
// the start (case-insensitive match of each component, links kept inside) is resolve.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "ini.h"
#include "machine.h"
#include "platform/paths.h"
#include "resolve.h"

namespace platform::detail {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool hasDriveLetter(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])) != 0;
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
                std::vector<std::string> &rest, bool &link) {
  const Link *best = nullptr;
  for (const Link &link : p.links) {
    if (link.letter == letter && prefixNoCase(link.components, components) &&
        (best == nullptr || link.components.size() > best->components.size())) {
      best = &link;
    }
  }
  size_t skip = 0;
  link = best != nullptr;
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

// The start of a path: a host path walks from "/" as the host would; a drive path from the drive's
// folder or the longest matching [links] target, confined there; a relative path from "/" through
// the current folder.
bool startOf(std::string_view windowsPath, Start &out) {
  if (windowsPath.empty() || windowsPath.find('\0') != std::string_view::npos) return false;
  out = Start();
  if (windowsPath.front() == '/') {
    // A host folder handed to the core (an installation folder, a test's folder) gets Windows
    // separators appended to it; they are separators here too. ".." climbs as the host's does.
    out.folder = "/";
    std::string text(windowsPath);
    std::replace(text.begin(), text.end(), '\\', '/');
    out.components = hostComponents(text);
    return true;
  }

  auto p = profile();
  out.caseless = true;
  char letter = 0;
  std::vector<std::string> components;
  if (hasDriveLetter(windowsPath)) {
    splitDrivePath(windowsPath, letter, components);
    out.confined = true;
    return driveStart(*p, letter, components, out.folder, out.components, out.link);
  }
  if (windowsPath.front() == '\\') {
    // "\folder" is the root of the current drive, the system drive here; "\\server\share" is not
    // supported.
    letter = systemDriveLetter(*p);
    if (letter == 0 || (windowsPath.size() > 1 && windowsPath[1] == '\\')) return false;
    appendComponents(windowsPath, components);
    out.confined = true;
    return driveStart(*p, letter, components, out.folder, out.components, out.link);
  }
  // Relative to the current folder; ".." may climb it up to the host root.
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
  out.folder = "/";
  appendComponents(cwd, out.components);
  appendComponents(windowsPath, out.components);
  return true;
}

bool makeLinkTarget(std::string_view windowsPath) {
  Start start;
  if (!startOf(windowsPath, start) || !start.link) return false;
  // Only the target itself: a missing parent means the link names a place that is not there.
  constexpr mode_t kPrivateFolder = 0700;
  if (::mkdir(start.folder.c_str(), kPrivateFolder) != 0) return false;
  forgetWalkedFolders();
  return true;
}

}  // namespace platform::detail

namespace platform {

bool hostPath(std::string_view windowsPath, std::string &out) {
  detail::Location at;
  if (!detail::resolvePath(windowsPath, detail::LastLink::kKeep, at, detail::HostPath::kFill)) return false;
  out = std::move(at.host);
  return true;
}

}  // namespace platform
