#include "OMKPendingDownload.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "OMKEdge.h"
#include "OMKErrorState.h"
#include "OMKLogger.h"
#include "OMKPrivatePath.h"
#include "OMKUtil.h"
#include "omk/vlt_bin.h"
#include "platform/files.h"

namespace {

// A PKCS#12 the relay hands out is far smaller; a larger file here is not one of ours.
constexpr uint32_t kMaximumCopy = 16u << 20;
constexpr unsigned kOwnerOnlyFolder = 0700;
constexpr unsigned kOwnerOnlyFile = 0600;
constexpr const char *kCopyExtension = ".p12";
constexpr const char *kPartExtension = ".part";

// The pending folder: <private folder>\pending. 0 or the private folder's code (recorded).
int pendingFolder(std::string &out) {
  std::string privateFolder;
  if (const int code = privatePathOf(privateFolder); code != 0) return code;
  out = privateFolder + "\\pending";
  return 0;
}

// Every missing folder along `folder` (below its drive root), owner only.
bool makeFolders(const std::string &folder) {
  for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1)) {
    const std::string prefix = folder.substr(0, at);
    if (!platform::fileExists(prefix)) platform::makeDirectory(prefix, kOwnerOnlyFolder);
  }
  return platform::fileExists(folder) || platform::makeDirectory(folder, kOwnerOnlyFolder);
}

// The file of the code's copy: the hash code's hexadecimal text names it. False when no hash was had.
bool copyPath(const char *authenticationCode, std::string &path) {
  std::string folder;
  if (pendingFolder(folder) != 0) return false;
  omk::ScopedBin hash;
  if (OMKUtil().makeHashCode(authenticationCode == nullptr ? "" : authenticationCode, hash.get()) != 0) return false;
  omk::VltText hex;
  if (VLT_BinToHex(hash->value, hash->length, hex.out()) != 0 || !hex) return false;
  path = folder + "\\" + std::string(hex.view()) + kCopyExtension;
  return true;
}

// Removes every entry of the folder older than the lifetime (a copy nobody came back for, or the
// part of a write that never finished).
void removeExpired(const std::string &folder) {
  std::vector<std::string> names;
  if (!platform::listDirectory(folder, names)) return;
  const long long now = static_cast<long long>(std::time(nullptr));
  for (const std::string &name : names) {
    const std::string path = folder + "\\" + name;
    platform::FileInfo info;
    if (platform::statFile(path, info) && info.kind == platform::kFileRegular &&
        now - info.modified >= OMKPendingDownload::kLifetimeSeconds) {
      platform::removeFile(path);
    }
  }
}

// Writes the bytes to `path` through a temporary file beside it, synced before it takes the name.
bool writeWhole(const std::string &path, std::span<const unsigned char> bytes) {
  const std::string part = path + kPartExtension;
  platform::removeFile(part);
  platform::File file = platform::File::open(part, "wbx", kOwnerOnlyFile);
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() && file.sync();
  if (!file.close() || !written || !platform::moveFile(part, path, true)) {
    platform::removeFile(part);
    return false;
  }
  return true;
}

}  // namespace

int OMKPendingDownload::find(const char *authenticationCode, VLT_BIN *pkcs12) {
  MethodTrace trace(__FILE__, "OMKPendingDownload::find", __LINE__);
  return omkEdge(trace, -1, [&]() -> int {
    std::string folder, path;
    if (pkcs12 == nullptr || pendingFolder(folder) != 0 || !copyPath(authenticationCode, path)) return -1;
    removeExpired(folder);
    if (!platform::fileExists(path)) return 1;
    VLT_BIN_Reset(pkcs12);
    if (VLT_File_ReadBinMax(pkcs12, path.c_str(), kMaximumCopy) != 0 || pkcs12->length == 0) {
      VLT_BIN_Reset(pkcs12);
      trace.log(OMK_LOG_ERROR, "[%s][%s]", "Fail to read pending copy", path.c_str());
      return -1;
    }
    return 0;
  });
}

int OMKPendingDownload::keep(const char *authenticationCode, const VLT_BIN *pkcs12) {
  MethodTrace trace(__FILE__, "OMKPendingDownload::keep", __LINE__);
  return omkEdge(trace, -1, [&]() -> int {
    std::string folder, path;
    const auto bytes = omk::bytesOf(pkcs12);
    if (bytes.empty() || pendingFolder(folder) != 0 || !copyPath(authenticationCode, path)) return -1;
    if (!makeFolders(folder) || !writeWhole(path, bytes)) {
      trace.log(OMK_LOG_ERROR, "[%s][%s]", "Fail to keep pending copy", path.c_str());
      return -1;
    }
    removeExpired(folder);
    return 0;
  });
}

int OMKPendingDownload::discard(const char *authenticationCode) {
  MethodTrace trace(__FILE__, "OMKPendingDownload::discard", __LINE__);
  return omkEdge(trace, -1, [&]() -> int {
    std::string path;
    if (!copyPath(authenticationCode, path)) return -1;
    if (!platform::fileExists(path) || platform::removeFile(path)) return 0;
    trace.log(OMK_LOG_ERROR, "[%s][%s]", "Fail to remove pending copy", path.c_str());
    return -1;
  });
}

int OMKPendingDownload::getFolder(char **out) {
  MethodTrace trace(__FILE__, "OMKPendingDownload::getFolder", __LINE__);
  return omkEdge(trace, -1, [&]() -> int {
    std::string folder;
    if (out == nullptr) return -1;
    if (const int code = pendingFolder(folder); code != 0) return code;
    *out = strdup(folder.c_str());
    return *out == nullptr ? -1 : 0;
  });
}

int OMKPendingDownload::recordKept(int code, const char *remedy) {
  return omkEdge("OMKPendingDownload::recordKept", 0, [&]() -> int {
    OMKErrorState *state = getErrorState();
    std::string text;
    {
      // The words already recorded for the code (a relay's or a toolkit's own) stay in front.
      const std::lock_guard guard(state->mutex);
      text = state->lastCode == code ? state->lastMessage : std::string();
    }
    if (text.empty()) text = code < 0 ? "The save did not run" : errorMessageOf(code);
    text += "; kept; run the same download again once ";
    text += remedy == nullptr ? "the cause is fixed" : remedy;
    setError(state, code, text.c_str());
    return 0;
  });
}
