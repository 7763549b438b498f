// File operations over the wide-character API.
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "wide.h"

namespace platform {
namespace {

// An empty result means the path cannot be used, and the functions below treat it as failure. An
// embedded NUL is refused because the API would stop reading there and act on a shorter path.
std::wstring wide(std::string_view path) {
  std::wstring out;
  if (path.empty() || path.find('\0') != std::string_view::npos || !detail::toWide(path, out)) return {};
  return out;
}

// "X:\", "X:" and "\": the root of a drive, which is neither created nor removed.
bool isDriveRoot(const std::wstring &path) {
  wchar_t full[MAX_PATH + 1] = {};
  // "C:\" has length 3 without its terminator. A failure gives 0 and a path too long for the
  // buffer gives the larger size needed, so neither passes for a root.
  const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH + 1, full, nullptr);
  return n == 3 && full[1] == L':' && full[2] == L'\\';
}

// FILETIME counts 100 ns steps from 1601, Unix time seconds from 1970. 116444736000000000 ticks
// are 11644473600 s and give 0; earlier times come out negative.
int64_t unixSeconds(const FILETIME &t) {
  const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000u) - 11644473600LL;
}

// Accepts the empty string that wide() returns for a bad path and answers false without calling
// the system.
bool attributes(const std::wstring &path, WIN32_FILE_ATTRIBUTE_DATA &data) {
  return !path.empty() && ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
}

void fillInfo(const WIN32_FILE_ATTRIBUTE_DATA &data, FileInfo &out) {
  // The directory bit is tested first, so an entry with both bits counts as a directory.
  out.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kFileDirectory
             : (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0  ? kFileOther
                                                                      : kFileRegular;
  out.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out.modified = unixSeconds(data.ftLastWriteTime);
}

// How fopen's mode ("rb", "wb", "ab", "r+", "wbx", ...) opens a file: access, disposition and the
// C runtime's flags. False for another mode.
struct OpenMode {
  DWORD access = 0;
  DWORD disposition = 0;
  int flags = _O_BINARY;
  std::string stream;
};

// Translates the mode once for three consumers: CreateFileW, _open_osfhandle and _fdopen. "wbx"
// gives GENERIC_WRITE, CREATE_NEW, binary write-only flags and the stream mode "wb"; the x is
// dropped there because CreateFileW has already enforced it. Other letters after the first are
// ignored.
bool openMode(const char *mode, OpenMode &out) {
  bool plus = false, exclusive = false, text = false;
  // Stops at a comma, so the letters of an option such as ",ccs=" are not taken for mode letters.
  for (const char *c = mode + 1; *c != '\0' && *c != ','; ++c) {
    if (*c == '+') plus = true;
    if (*c == 'x') exclusive = true;
    if (*c == 't') text = true;
  }
  out.stream.assign(1, *mode);
  if (plus) out.stream += '+';
  out.stream += text ? 't' : 'b';
  if (text) out.flags = _O_TEXT;
  switch (*mode) {
    case 'r':
      out.access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
      out.disposition = OPEN_EXISTING;
      out.flags |= plus ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      out.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      out.disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
      out.flags |= plus ? _O_RDWR : _O_WRONLY;
      break;
    case 'a':
      out.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      // OPEN_ALWAYS keeps existing content or creates the file, while _O_APPEND makes the runtime
      // move to the end before each write.
      out.disposition = exclusive ? CREATE_NEW : OPEN_ALWAYS;
      out.flags |= (plus ? _O_RDWR : _O_WRONLY) | _O_APPEND;
      break;
    default: return false;
  }
  return true;
}

// Ownership passes from the Handle to the descriptor and then to the stream; at each step exactly
// one of them has to close the file.
FILE *openStream(const std::wstring &path, const OpenMode &mode) {
  if (path.empty()) return nullptr;
  // Others may read, write, rename or delete meanwhile, as on the emulated machine.
  detail::Handle h(::CreateFileW(path.c_str(), mode.access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, mode.disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return nullptr;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.get()), mode.flags);
  // The Handle still owns the file here and closes it on return.
  if (fd < 0) return nullptr;
  // From now on closing the descriptor closes the handle too, so keeping it in h would close it
  // twice.
  h.release();
  FILE *stream = ::_fdopen(fd, mode.stream.c_str());
  // No stream took over the descriptor; this closes the handle underneath as well.
  if (stream == nullptr) ::_close(fd);
  return stream;
}

}  // namespace

bool fileExists(std::string_view path) {
  const std::wstring w = wide(path);
  return !w.empty() && ::GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Mode 4 asks _waccess for read permission.
bool fileReadable(std::string_view path) {
  const std::wstring w = wide(path);
  return !w.empty() && ::_waccess(w.c_str(), 4) == 0;
}

// The unnamed second argument has no effect here. A folder that already exists gives false, as
// CreateDirectoryW refuses it.
bool makeDirectory(std::string_view path, unsigned) {
  // Folders inherit the access rules of their parent: below the user's profile only the user and
  // the system may enter.
  const std::wstring w = wide(path);
  return !w.empty() && !isDriveRoot(w) && ::CreateDirectoryW(w.c_str(), nullptr) != FALSE;
}

bool removeDirectory(std::string_view path) {
  const std::wstring w = wide(path);
  return !w.empty() && !isDriveRoot(w) && ::RemoveDirectoryW(w.c_str()) != FALSE;
}

bool removeFile(std::string_view path) {
  const std::wstring w = wide(path);
  return !w.empty() && ::DeleteFileW(w.c_str()) != FALSE;
}

bool moveFile(std::string_view from, std::string_view to, bool replace) {
  const std::wstring f = wide(from), t = wide(to);
  // Without replace an existing target makes the move fail. Copying is not allowed in the flags,
  // so a file does not move to another volume.
  return !f.empty() && !t.empty() && ::MoveFileExW(f.c_str(), t.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0);
}

// Puts one file in the place of another, whether or not the target exists yet.
bool replaceFile(std::string_view replacement, std::string_view replaced) {
  const std::wstring source = wide(replacement), target = wide(replaced);
  if (source.empty() || target.empty()) return false;
  // ReplaceFileW needs an existing target, so a missing one is served by a plain move. That move
  // has no replace flag and fails if the target has appeared meanwhile.
  if (::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return ::MoveFileExW(source.c_str(), target.c_str(), 0) != FALSE;
  }
  // ReplaceFile keeps the replaced file's access rules and attributes.
  return ::ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

// On failure out keeps its old content, unlike openRegular, which resets its info first.
bool statFile(std::string_view path, FileInfo &out) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!attributes(wide(path), data)) return false;
  fillInfo(data, out);
  return true;
}

// Compares identity, not spelling: two paths match when volume serial number and file index agree,
// as for two hard links to one file. If either cannot be opened the answer is false.
bool sameFile(std::string_view a, std::string_view b) {
  BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
  for (auto [path, info] : {std::pair{a, &infoA}, std::pair{b, &infoB}}) {
    const std::wstring w = wide(path);
    if (w.empty()) return false;
    // Access 0 is enough to query the file's information, and FILE_FLAG_BACKUP_SEMANTICS is what
    // lets CreateFileW open a folder.
    const detail::Handle h(::CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid() || !::GetFileInformationByHandle(h.get(), info)) return false;
  }
  return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber && infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
         infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// Gives the names without their folder, sorted without regard to case. The caller's list is
// replaced only after a complete listing.
bool listDirectory(std::string_view path, std::vector<std::string> &names) {
  std::wstring pattern = wide(path);
  if (pattern.empty()) return false;
  // "C:\a" becomes "C:\a\*", while "C:\" gets no second separator.
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  std::vector<std::string> found;
  bool ok = true;
  do {
    const std::wstring_view name = detail::bufferText(entry.cFileName, MAX_PATH);
    // In a do-while loop, continue goes on to the condition, so the search still advances.
    if (name == L"." || name == L"..") continue;
    std::string narrow;
    // A name the code page cannot spell could not be opened through it either.
    if (detail::fromWide(name, narrow)) found.push_back(std::move(narrow));
  } while (::FindNextFileW(find, &entry));
  // Must be read before FindClose, which can change the last error. Any other code means that the
  // listing broke off early.
  if (::GetLastError() != ERROR_NO_MORE_FILES) ok = false;
  ::FindClose(find);
  if (!ok) return false;
  std::sort(found.begin(), found.end(), detail::lessNoCase);
  names = std::move(found);
  return true;
}

// Every lookup is the system's own; there is nothing to keep between them.
FolderWalkCache::FolderWalkCache() = default;
FolderWalkCache::~FolderWalkCache() = default;

// A null or unknown mode, an unusable path and a failed open all give an empty File; the last
// argument is ignored.
File File::open(std::string_view path, const char *mode, unsigned) {
  OpenMode m;
  if (mode == nullptr || !openMode(mode, m)) return File();
  FILE *stream = openStream(wide(path), m);
  return stream != nullptr ? File(stream) : File();
}

// Fills info even when it returns an empty File for a folder or device, so the caller can see from
// the kind why nothing was opened. If the path has no attributes to read, info stays at its
// defaults.
File File::openRegular(std::string_view path, FileInfo &info) {
  info = FileInfo();
  const std::wstring w = wide(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!attributes(w, data)) return File();
  fillInfo(data, info);
  if (info.kind != kFileRegular) return File();
  OpenMode m;
  openMode("rb", m);
  FILE *stream = openStream(w, m);
  return stream != nullptr ? File(stream) : File();
}

// Works in two stages: fflush hands the runtime's buffer to the system, then FlushFileBuffers has
// the system write it to the device. The second needs write access, so a stream opened with "rb"
// gives false.
bool File::sync() {
  if (file_ == nullptr || std::fflush(file_) != 0) return false;
  const intptr_t h = ::_get_osfhandle(::_fileno(file_));
  return h != -1 && ::FlushFileBuffers(reinterpret_cast<HANDLE>(h)) != FALSE;
}

}  // namespace platform
