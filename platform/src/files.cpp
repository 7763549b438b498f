// File operations on Windows-style paths: each translates its path first.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "ini.h"
#include "machine.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

bool translate(std::string_view path, std::string &host) { return hostPath(path, host); }

// Ascending without regard to ASCII case, ties in byte order, so listings are deterministic.
bool lessNoCase(const std::string &a, const std::string &b) {
  // "b.txt" sorts after "A.txt", "ab" before "ABC", and "README" before "readme", since the folded
  // forms tie and 'R' is the smaller byte.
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
  // When no drive could be split off, a path without a leading backslash is not taken for a root.
  if (path.empty() || path.front() != '\\') return false;
  detail::appendComponents(path, components);
  return components.empty();
}

}  // namespace

// access follows links, so a link whose target is gone counts as missing, while a folder counts as
// existing.
bool fileExists(std::string_view path) {
  std::string host;
  return translate(path, host) && ::access(host.c_str(), F_OK) == 0;
}

bool fileReadable(std::string_view path) {
  std::string host;
  return translate(path, host) && ::access(host.c_str(), R_OK) == 0;
}

bool makeDirectory(std::string_view path) {
  std::string host;
  // Makes the last folder alone, with 0777 cut down by the umask; a name already taken gives
  // false.
  return !isDriveRoot(path) && translate(path, host) && ::mkdir(host.c_str(), 0777) == 0;
}

bool removeDirectory(std::string_view path) {
  std::string host;
  return !isDriveRoot(path) && translate(path, host) && ::rmdir(host.c_str()) == 0;
}

bool removeFile(std::string_view path) {
  std::string host;
  struct stat st {};
  // lstat does not follow a link in the last component of host, so a link to a folder passes this
  // check and unlink removes the link, not its target.
  if (!translate(path, host) || ::lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(host.c_str()) == 0;
}

bool moveFile(std::string_view from, std::string_view to, bool replace) {
  std::string source, target;
  if (!translate(from, source) || !translate(to, target)) return false;
  if (replace) return ::rename(source.c_str(), target.c_str()) == 0;
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two mean that the file system or the kernel lacks the flag; another error, such as
  // EEXIST for a taken target, is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails when the target exists.
  if (::link(source.c_str(), target.c_str()) != 0) return false;
  // Between the link and this call both names lead to the same file; a failure here leaves both in
  // place and returns false.
  return ::unlink(source.c_str()) == 0;
}

bool statFile(std::string_view path, FileInfo &out) {
  std::string host;
  struct stat st {};
  // stat follows links, so a link reports its target's kind, size and time; out is left alone on
  // failure.
  if (!translate(path, host) || ::stat(host.c_str(), &st) != 0) return false;
  out.kind = S_ISDIR(st.st_mode) ? kFileDirectory : S_ISREG(st.st_mode) ? kFileRegular : kFileOther;
  out.size = static_cast<uint64_t>(st.st_size);
  out.modified = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool sameFile(std::string_view a, std::string_view b) {
  std::string hostA, hostB;
  struct stat stA {}, stB {};
  if (!translate(a, hostA) || !translate(b, hostB)) return false;
  if (::stat(hostA.c_str(), &stA) != 0 || ::stat(hostB.c_str(), &stB) != 0) return false;
  // An inode number is unique within its device alone, so both must match; two hard links to one
  // file compare equal.
  return stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
}

bool listDirectory(std::string_view path, std::vector<std::string> &names) {
  std::string host;
  if (!translate(path, host)) return false;
  DIR *dir = ::opendir(host.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> found;
  // readdir returns null both at the end and on an error; errno tells them apart, so it must be
  // zero beforehand.
  errno = 0;
  while (const dirent *e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") found.emplace_back(name);
  }
  // Taken before closedir, which may change errno.
  const bool ok = errno == 0;
  ::closedir(dir);
  if (!ok) return false;
  std::sort(found.begin(), found.end(), lessNoCase);
  // names keeps its old contents unless the whole folder was read.
  names = std::move(found);
  return true;
}

File::~File() { close(); }

// The source gives up its stream, so two destructors never close the same one.
File::File(File &&other) noexcept : file_(other.file_) { other.file_ = nullptr; }

File &File::operator=(File &&other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

File File::open(std::string_view path, const char *mode) {
  std::string host;
  if (mode == nullptr || !translate(path, host)) return File();
  // Text mode does not exist here; descriptors never leak into child processes.
  std::string m;
  // Stops at a comma and drops 't': "rt,ccs=UTF-8" becomes "r", then "re" once the close-on-exec
  // flag is added.
  for (const char *c = mode; *c != '\0' && *c != ','; ++c) {
    if (*c != 't') m.push_back(*c);
  }
  m.push_back('e');
  return File(std::fopen(host.c_str(), m.c_str()));
}

bool File::sync() {
  if (file_ == nullptr) return false;
  // fflush must come first: it hands the buffered bytes to the kernel, and fsync writes out just
  // what the kernel already has.
  return std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
}

bool File::close() {
  if (file_ == nullptr) return false;
  // fclose writes out what is still buffered, so false can mean that data was lost.
  const bool ok = std::fclose(file_) == 0;
  // The stream is gone even when fclose fails, so the pointer is dropped either way and a second
  // close returns false.
  file_ = nullptr;
  return ok;
}

}  // namespace platform
