// File operations on Windows-style paths; each translates its path with hostPath().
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
// _mkdir / CreateDirectory: one level; false when it exists already or names a drive root.
bool makeDirectory(std::string_view path);
// _rmdir: an empty folder only, never a drive root.
bool removeDirectory(std::string_view path);
// DeleteFile: not a folder.
bool removeFile(std::string_view path);
// MoveFileEx: with replace an existing target is replaced atomically (within one volume).
bool moveFile(std::string_view from, std::string_view to, bool replace);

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

// _wfopen: an owned C stream, closed on destruction.
class File {
 public:
  File() = default;
  ~File();
  File(File &&other) noexcept;
  File &operator=(File &&other) noexcept;
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  // mode as fopen's ("rb", "wb", "ab", ...); an empty File on failure.
  static File open(std::string_view path, const char *mode);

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
