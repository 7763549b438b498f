// File operations on Windows-style paths. Each resolves its path as hostPath() does, below the
// drive's host folder: a symbolic link that leads out of it (or out of a [links] target) makes the
// path missing for reads and refused for writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// _access(path, 0).
bool fileExists(std::string_view path);
// _access(path, 4).
bool fileReadable(std::string_view path);
// _mkdir / CreateDirectory: one level; false when it exists already or names a drive root. mode
// as mkdir's (0700 for a folder only its owner may enter; the umask applies).
bool makeDirectory(std::string_view path, unsigned mode = 0777);
// _access(path, 2) on the folder, or, while it does not exist, on the closest folder along it that
// does (GetFileAttributes and the folder's access check): true when the folder is there and may be
// written, or could be made (with the folders missing on the way) and written. A file on the way,
// an unmapped drive or a slot without medium: false.
bool folderCanBeMade(std::string_view path);
// _rmdir: an empty folder only, never a drive root.
bool removeDirectory(std::string_view path);
// DeleteFile: not a folder.
bool removeFile(std::string_view path);
// MoveFileEx: with replace an existing target is replaced atomically (within one volume).
bool moveFile(std::string_view from, std::string_view to, bool replace);
// ReplaceFile: `replacement` takes the place of `replaced` atomically (within one volume) and keeps
// the stricter of the two files' permissions, so rewriting a file never widens who may read it.
// A missing `replaced` is simply created.
bool replaceFile(std::string_view replacement, std::string_view replaced);

enum FileKind : int { kFileDirectory = 1, kFileRegular = 2, kFileOther = 4 };
struct FileInfo {
  int kind = 0;  // FileKind
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970-01-01 UTC
};
// _stat, following symbolic links.
bool statFile(std::string_view path, FileInfo &out);

// GetFileInformationByHandle on both, equal volume serial number and file index: the two paths
// name one existing file (links followed, any spelling). False when either is missing.
bool sameFile(std::string_view a, std::string_view b);

// FindFirstFile / FindNextFile: the entries without "." and "..", ascending without regard to ASCII
// case (ties in byte order).
bool listDirectory(std::string_view path, std::vector<std::string> &names);

// While one lives on this thread, the folders a path operation walks through stay open, and the
// next operation on this thread whose path starts with the same folders goes on from there instead
// of matching each component again: for a burst of reads of one tree, such as listing a medium.
// The answers are those of a fresh walk (case-insensitive match, links, missing entries) as long as
// no folder on the way is moved or replaced meanwhile; every operation here that changes the file
// system forgets the kept folders. Scopes nest; the last one to end forgets them.
class FolderWalkCache {
 public:
  FolderWalkCache();
  ~FolderWalkCache();
  FolderWalkCache(const FolderWalkCache &) = delete;
  FolderWalkCache &operator=(const FolderWalkCache &) = delete;
};

// _wfopen: an owned C stream, closed on destruction.
class File {
 public:
  File() = default;
  ~File();
  File(File &&other) noexcept;
  File &operator=(File &&other) noexcept;
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  // mode as fopen's ("rb", "wb", "ab", "wbx", ...); a file it creates gets createMode (the umask
  // applies). An empty File on failure.
  static File open(std::string_view path, const char *mode, unsigned createMode = 0666);
  // _stat, then _wfopen(path, "rb") only when the path is a regular file, on one lookup of the
  // path: `info` is statFile's answer (kind 0 when nothing is there), the File is empty unless
  // the file is regular and could be opened.
  static File openRegular(std::string_view path, FileInfo &info);

  explicit operator bool() const { return file_ != nullptr; }
  FILE *get() const { return file_; }
  // fflush + FlushFileBuffers: the written bytes are on the disk.
  bool sync();
  // fclose: false when flushing or closing failed. The File is empty afterwards.
  bool close();

 private:
  explicit File(FILE *file) : file_(file) {}
  FILE *file_ = nullptr;
};

}  // namespace platform
