#include "OMKFileSystem.h"

#include <cstdio>
#include <new>

#include "OMKErrorCodes.h"
#include "OMKLogger.h"
#include "OMKSystemFolders.h"
#include "OMKUtil.h"
#include "VortaAcIO.h"
#include "platform/platform.h"

namespace {

// The GPKI official certificate type: its base is the system drive alone.
constexpr int kGpkiCertificateType = 102;
// The longest program-files base the path buffers hold.
constexpr size_t kBaseChars = 259;
// makeDirectory's prefix buffer, in UTF-16 characters, the appended separator included.
constexpr size_t kPrefixChars = 256;
// The folders makeDirectory makes hold certificates, keys and the private configuration: only
// their owner may enter them.
constexpr unsigned kPrivateFolderMode = 0700;
// copyFile moves the bytes in pieces of this size.
constexpr size_t kCopyChunk = 512;

// A directory handle of the toolkit, closed on every way out.
class DirectoryReader {
 public:
  explicit DirectoryReader(const std::string &path) : m_handle(VLT_File_OpenDIR(path.c_str())) {}
  ~DirectoryReader() {
    if (m_handle != 0) VLT_File_CloseDIR(m_handle);
  }
  DirectoryReader(const DirectoryReader &) = delete;
  DirectoryReader &operator=(const DirectoryReader &) = delete;

  explicit operator bool() const { return m_handle != 0; }
  // The next entry other than "." and ".."; false at the end.
  bool next(std::string &name) {
    while (const char *entry = VLT_File_ReadDIR(m_handle)) {
      name = entry;
      if (name != "." && name != "..") return true;
    }
    return false;
  }

 private:
  intptr_t m_handle;
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

OMKFileSystem::OMKFileSystem() : m_errorState(getErrorState()) {}

int OMKFileSystem::getUSBList(std::vector<std::string> &roots) {
  MethodTrace trace(__FILE__, "OMKFileSystem::getUSBList", __LINE__);
  const uint32_t drives = platform::logicalDrives();
  std::string system;
  const char systemLetter = platform::systemDirectory(system) && !system.empty() ? system[0] : '\0';
  for (int position = 0; position < 32; ++position) {
    const char letter = static_cast<char>('A' + position);
    if ((drives >> position & 1u) == 0 || letter == systemLetter) continue;
    const std::string root = std::string(1, letter) + ":\\";
    const int type = platform::driveType(root);
    if (type < platform::kDriveRemovable || type > platform::kDriveCdrom) continue;
    if (!platform::volumeInformation(root)) continue;
    roots.push_back(root);
  }
  return 0;
}

int OMKFileSystem::getBasePath(std::string &basePath, int certificateType, int pathKind) {
  MethodTrace trace(__FILE__, "OMKFileSystem::getBasePath", __LINE__);
  std::string drive;
  if (!systemDriveOf(drive)) return trace.fail(OMK_ERR_FS_SYSTEM_DIRECTORY, "Fail to get system directory");
  if (certificateType == kGpkiCertificateType) {
    basePath = drive;
    return 0;
  }
  std::string programFiles = drive + "\\Program Files";
  if (programFiles.size() > kBaseChars) programFiles.resize(kBaseChars);
  std::string user = programFiles;
  if (OMKUtil::isVista()) {
    std::string profile;
    if (!userProfileFolder(profile)) return trace.fail(OMK_ERR_ENCODE_MULTIBYTE, "Fail to encode multibyte");
    user = profile + "\\AppData\\LocalLow";
  }
  switch (pathKind) {
    case 0:
      basePath = programFiles;
      break;
    case 1:
      basePath = user;
      break;
    default:
      basePath = programFiles + "\t\n" + user;
      break;
  }
  return 0;
}

int OMKFileSystem::scan(const std::string &path, int depth) {
  MethodTrace trace(__FILE__, "OMKFileSystem::scan", __LINE__);
  VLT_FILE_STAT stat{};
  if (VLT_File_Stat(path.c_str(), &stat) != 0) {
    return trace.fail(OMK_ERR_FS_STAT_FILE, OMK_LOG_INFO, "[%s][%s]", "Fail to stat file", path.c_str());
  }
  m_path = path;
  if (stat.kind == VLT_FILE_KIND_DIRECTORY) {
    m_kind = DIRECTORY;
    if (depth < 0) return 0;
    DirectoryReader directory(path);
    if (!directory) return trace.fail(OMK_ERR_FS_OPEN_DIRECTORY, "Fail to open directory");
    std::string name;
    while (directory.next(name)) {
      auto child = std::make_unique<OMKFileSystem>();
      if (child->scan(path + "\\" + name, depth - 1) == 0) m_children.push_back(std::move(child));
    }
    return 0;
  }
  m_kind = stat.kind == VLT_FILE_KIND_OTHER ? OTHER : PLAIN;
  return 0;
}

int OMKFileSystem::getFileList(bool asFolder, std::vector<std::string> &out) const {
  MethodTrace trace(__FILE__, "OMKFileSystem::getFileList", __LINE__);
  if (m_kind == PLAIN) return 0;
  for (const auto &child : m_children) {
    if (child->m_kind != PLAIN) continue;
    if (asFolder) {
      out.push_back(m_path);
      return 0;
    }
    out.push_back(child->m_path);
  }
  return 0;
}

int OMKFileSystem::makeDirectory(const std::string &path) {
  MethodTrace trace(__FILE__, "OMKFileSystem::makeDirectory", __LINE__);
  const std::string full = path + "\\";
  std::u16string wide;
  try {
    if (!platform::ansiToWide(full, wide)) return trace.fail(OMK_ERR_ENCODE_WIDECHAR, "Fail to encode widechar");
  } catch (const std::bad_alloc &) {
    return trace.fail(OMK_ERR_ALLOCATE, OMK_LOG_FATAL, "[%d][%s]", OMK_ERR_ALLOCATE, "Fail to allocate memory");
  }
  // The folders are created from a prefix buffer of fixed size: a longer path is refused whole,
  // before any folder along it is made.
  if (wide.size() > kPrefixChars) return trace.fail(OMK_ERR_ENCODE_WIDECHAR, "Fail to encode widechar");
  for (size_t i = 0; i < full.size(); ++i) {
    // A drive root ("C:\") is never created. Failures are expected (the folder exists) or show up
    // when files are written into the folder.
    if (isSeparator(full[i]) && (i == 0 || full[i - 1] != ':')) {
      platform::makeDirectory(std::string_view(full).substr(0, i), kPrivateFolderMode);
    }
  }
  return 0;
}

int OMKFileSystem::removeDirectory(const std::string &path) {
  MethodTrace trace(__FILE__, "OMKFileSystem::removeDirectory", __LINE__);
  if (!platform::removeDirectory(path)) return trace.fail(OMK_ERR_FS_REMOVE_DIRECTORY, "Fail to remove directory");
  return 0;
}

int OMKFileSystem::copy(const std::string &source, const std::string &destinationFolder) {
  MethodTrace trace(__FILE__, "OMKFileSystem::copy", __LINE__);
  const size_t separator = source.find_last_of("\\/");
  const std::string name = separator == std::string::npos ? source : source.substr(separator + 1);
  // Source-control folders never travel with a configuration.
  if (name == "CVS" || name == ".svn") {
    trace.fail(OMK_ERR_FS_RESOURCE_PATH, "Invalid resource file path");
    return -1;
  }
  VLT_FILE_STAT stat{};
  if (VLT_File_Stat(source.c_str(), &stat) != 0) return trace.fail(OMK_ERR_FS_STAT_FILE, "Fail to stat file");
  const std::string destination = destinationFolder + "\\" + name;
  if (stat.kind == VLT_FILE_KIND_DIRECTORY) return copyDirectory(source, destination);
  if (stat.kind == VLT_FILE_KIND_REGULAR) return copyFile(source, destination);
  return 0;
}

int OMKFileSystem::copyFile(const std::string &source, const std::string &destination) {
  MethodTrace trace(__FILE__, "OMKFileSystem::copyFile", __LINE__);
  platform::File in = platform::File::open(source, "rb");
  if (!in) return -1;
  // Opening the destination for writing would empty the source: the file already holds itself.
  // (Before Windows 6 the private folder is the installation folder, so the default configuration
  // is copied onto itself.)
  if (platform::sameFile(source, destination)) return 0;
  platform::File out = platform::File::open(destination, "wb");
  if (!out) return -1;
  // A copy that fails part way is removed, so no truncated file is left behind.
  const auto discard = [&] {
    out.close();
    platform::removeFile(destination);
    return -1;
  };
  unsigned char buffer[kCopyChunk];
  while (true) {
    const size_t count = std::fread(buffer, 1, sizeof buffer, in.get());
    if (std::ferror(in.get()) != 0) {
      trace.fail(OMK_ERR_FS_READ_BUFFER, "Fail to fread buffer");
      return discard();
    }
    if (count > 0 && std::fwrite(buffer, 1, count, out.get()) != count) return discard();
    if (count < sizeof buffer) break;
  }
  const bool sourceClosed = in.close();
  if (!out.close()) {
    platform::removeFile(destination);
    return -1;
  }
  return sourceClosed ? 0 : -1;
}

int OMKFileSystem::copyDirectory(const std::string &source, const std::string &destination) {
  MethodTrace trace(__FILE__, "OMKFileSystem::copyDirectory", __LINE__);
  if (!platform::fileExists(destination) && !platform::makeDirectory(destination)) {
    return trace.fail(OMK_ERR_FS_MAKE_DIRECTORY, "Fail to make directory");
  }
  DirectoryReader directory(source);
  if (!directory) return trace.fail(OMK_ERR_FS_OPEN_DIRECTORY, "Fail to open directory");
  std::string name;
  while (directory.next(name)) {
    if (copy(source + "\\" + name, destination + "\\") != 0) return trace.fail(OMK_ERR_FS_COPY_FILE, "Fail copy file");
  }
  return 0;
}
