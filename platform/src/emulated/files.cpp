// File operations on Windows-style paths: each resolves its path below the drive's host folder
// (resolve.h) and acts on the folder it reached, never following a link in the last step, so a
// link on a medium cannot lead a read or a write out of it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "ini.h"
#include "machine.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "resolve.h"

namespace platform {
namespace {

using detail::LastLink;
using detail::Location;

// The place of a path whose folder exists: false when the path leads nowhere on the host or a
// folder on the way is missing.
bool locate(std::string_view path, LastLink last, Location &at) {
  return detail::resolvePath(path, last, at) && at.folder;
}

// The place of a path an operation is about to change: folders kept by a FolderWalkCache may be
// what it moves or removes, so they are forgotten first.
bool locateToChange(std::string_view path, LastLink last, Location &at) {
  detail::forgetWalkedFolders();
  return locate(path, last, at);
}

// The entry's own status; a link there now (put in place after the path was walked) counts as
// missing.
bool statAt(const Location &at, struct stat &st) {
  return ::fstatat(at.folder.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
}

// Ascending without regard to ASCII case, ties in byte order, so listings are deterministic.
bool lessNoCase(const std::string &a, const std::string &b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(detail::lowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(detail::lowerAscii(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// "X:\", "X:", "\" and anything that ".." brings back to them: the root of a drive, which Windows
// neither creates nor removes (its host folder is the medium itself).
bool isDriveRoot(std::string_view path) {
  std::vector<std::string> components;
  char letter = 0;
  if (detail::splitDrivePath(path, letter, components)) return components.empty();
  if (path.empty() || path.front() != '\\') return false;
  detail::appendComponents(path, components);
  return components.empty();
}

// open(2) flags of an fopen mode ("rb", "wb", "ab", "r+", "wbx", ...); false for another mode.
bool openFlags(const char *mode, int &flags, std::string &streamMode) {
  bool plus = false, exclusive = false;
  for (const char *c = mode + 1; *c != '\0' && *c != ','; ++c) {
    if (*c == '+') plus = true;
    if (*c == 'x') exclusive = true;
  }
  const int access = plus ? O_RDWR : (*mode == 'r' ? O_RDONLY : O_WRONLY);
  switch (*mode) {
    case 'r': flags = access; break;
    case 'w': flags = access | O_CREAT | O_TRUNC; break;
    case 'a': flags = access | O_CREAT | O_APPEND; break;
    default: return false;
  }
  if (exclusive) flags |= O_EXCL;
  streamMode.assign(1, *mode);
  if (plus) streamMode += '+';
  return true;
}

}  // namespace

bool fileExists(std::string_view path) {
  Location at;
  return locate(path, LastLink::kFollow, at) && at.exists;
}

bool fileReadable(std::string_view path) {
  Location at;
  return locate(path, LastLink::kFollow, at) && at.exists &&
         ::faccessat(at.folder.get(), at.name.c_str(), R_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

bool makeDirectory(std::string_view path, unsigned mode) {
  if (isDriveRoot(path)) return false;
  const bool madeTarget = detail::makeLinkTarget(path);
  Location at;
  if (!locateToChange(path, LastLink::kKeep, at)) return false;
  // The path is a [links] target itself: made now, or there already.
  if (at.name == ".") return madeTarget;
  return ::mkdirat(at.folder.get(), at.name.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool folderCanBeMade(std::string_view path) {
  std::string place(path);
  while (true) {
    Location at;
    if (!detail::resolvePath(place, LastLink::kFollow, at)) return false;
    if (at.folder) {
      struct stat st {};
      // The folder itself when it is there, else the folder it would be made in.
      const char *name = at.exists ? at.name.c_str() : ".";
      return ::fstatat(at.folder.get(), name, &st, 0) == 0 && S_ISDIR(st.st_mode) &&
             ::faccessat(at.folder.get(), name, W_OK | X_OK, AT_EACCESS) == 0;
    }
    detail::Start start;
    if (detail::startOf(place, start) && start.link && ::access(start.folder.c_str(), F_OK) != 0) {
      // A [links] target not made yet is made in its host parent on the first write.
      const size_t slash = start.folder.find_last_of('/');
      const std::string parent = slash == 0 ? "/" : start.folder.substr(0, slash);
      struct stat st {};
      return slash != std::string::npos && ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
             ::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }
    // A folder on the way is missing: ask the one above.
    const size_t separator = place.find_last_of("\\/");
    if (separator == std::string::npos || isDriveRoot(place)) return false;
    place.resize(separator);
    if (place.size() == 2 && place[1] == ':') place += '\\';
  }
}

bool removeDirectory(std::string_view path) {
  Location at;
  return !isDriveRoot(path) && locateToChange(path, LastLink::kKeep, at) &&
         ::unlinkat(at.folder.get(), at.name.c_str(), AT_REMOVEDIR) == 0;
}

bool removeFile(std::string_view path) {
  Location at;
  struct stat st {};
  if (!locateToChange(path, LastLink::kKeep, at) ||
      ::fstatat(at.folder.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
    return false;
  }
  return ::unlinkat(at.folder.get(), at.name.c_str(), 0) == 0;
}

bool moveFile(std::string_view from, std::string_view to, bool replace) {
  Location source, target;
  detail::makeLinkTarget(to);
  if (!locateToChange(from, LastLink::kKeep, source) || !locate(to, LastLink::kKeep, target)) return false;
  const int sf = source.folder.get(), tf = target.folder.get();
  const char *sn = source.name.c_str(), *tn = target.name.c_str();
  if (replace) return ::renameat(sf, sn, tf, tn) == 0;
  if (::renameat2(sf, sn, tf, tn, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails when the target exists.
  if (::linkat(sf, sn, tf, tn, 0) != 0) return false;
  return ::unlinkat(sf, sn, 0) == 0;
}

bool replaceFile(std::string_view replacement, std::string_view replaced) {
  Location source, target;
  detail::makeLinkTarget(replaced);
  if (!locateToChange(replacement, LastLink::kKeep, source) || !locate(replaced, LastLink::kKeep, target)) return false;
  struct stat old {}, now {};
  // A link in the place of the replaced file is replaced only when it stays on the medium: one
  // that leads off is refused, as a write through it is.
  Location through;
  if (::fstatat(target.folder.get(), target.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(old.st_mode) &&
      !detail::resolvePath(replaced, LastLink::kFollow, through)) {
    return false;
  }
  if (statAt(target, old)) {
    // The replacement takes the stricter of the two modes: replacing never widens who may read.
    const detail::Fd file(::openat(source.folder.get(), source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file || ::fstat(file.get(), &now) != 0 || !S_ISREG(now.st_mode) ||
        ::fchmod(file.get(), now.st_mode & old.st_mode & 07777) != 0) {
      return false;
    }
  }
  return ::renameat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str()) == 0;
}

namespace {

// The status of a located entry, links not followed: the one the walk found when it looked at
// the entry itself, else asked now. False for a link (put there after the walk) or nothing.
bool statLocated(const Location &at, struct stat &st) {
  if (!at.statKnown) return statAt(at, st);
  if (S_ISLNK(at.st.st_mode)) return false;
  st = at.st;
  return true;
}

void fillInfo(const struct stat &st, FileInfo &out) {
  out.kind = S_ISDIR(st.st_mode) ? kFileDirectory : S_ISREG(st.st_mode) ? kFileRegular : kFileOther;
  out.size = static_cast<uint64_t>(st.st_size);
  out.modified = static_cast<int64_t>(st.st_mtime);
}

}  // namespace

bool statFile(std::string_view path, FileInfo &out) {
  Location at;
  struct stat st {};
  if (!locate(path, LastLink::kFollow, at) || !statLocated(at, st)) return false;
  fillInfo(st, out);
  return true;
}

bool sameFile(std::string_view a, std::string_view b) {
  Location atA, atB;
  struct stat stA {}, stB {};
  if (!locate(a, LastLink::kFollow, atA) || !locate(b, LastLink::kFollow, atB)) return false;
  if (!statAt(atA, stA) || !statAt(atB, stB)) return false;
  return stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
}

bool listDirectory(std::string_view path, std::vector<std::string> &names) {
  Location at;
  if (!locate(path, LastLink::kFollow, at)) return false;
  const int fd = ::openat(at.folder.get(), at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> found;
  errno = 0;
  while (const dirent *e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") found.emplace_back(name);
  }
  if (errno != 0) return false;
  std::sort(found.begin(), found.end(), lessNoCase);
  names = std::move(found);
  return true;
}

namespace {

// Opens the located entry as fopen's mode does (without following a link there); null on failure.
FILE *openLocated(const Location &at, int flags, const std::string &streamMode, unsigned createMode) {
  // A pipe in the place of a file would hold a reader until something writes to it: a read-only
  // open does not wait. Descriptors never leak into child processes.
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  detail::Fd fd(::openat(at.folder.get(), at.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | (reading ? O_NONBLOCK : 0),
                         static_cast<mode_t>(createMode)));
  if (!fd || (reading && ::fcntl(fd.get(), F_SETFL, flags) != 0)) return nullptr;
  FILE *stream = ::fdopen(fd.get(), streamMode.c_str());
  if (stream != nullptr) fd.release();
  return stream;
}

}  // namespace

File File::open(std::string_view path, const char *mode, unsigned createMode) {
  int flags = 0;
  std::string streamMode;
  Location at;
  if (mode == nullptr || !openFlags(mode, flags, streamMode)) return File();
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  if (!reading) detail::makeLinkTarget(path);
  if (!(reading ? locate(path, LastLink::kFollow, at) : locateToChange(path, LastLink::kFollow, at))) return File();
  FILE *stream = openLocated(at, flags, streamMode, createMode);
  return stream != nullptr ? File(stream) : File();
}

File File::openRegular(std::string_view path, FileInfo &info) {
  info = FileInfo();
  Location at;
  struct stat st {};
  if (!locate(path, LastLink::kFollow, at) || !statLocated(at, st)) return File();
  fillInfo(st, info);
  if (info.kind != kFileRegular) return File();
  FILE *stream = openLocated(at, O_RDONLY, "r", 0);
  return stream != nullptr ? File(stream) : File();
}

bool File::sync() {
  if (file_ == nullptr) return false;
  return std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
}

}  // namespace platform
