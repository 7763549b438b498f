// Whole-file reads and writes, and stat, on Windows-style paths through the platform layer.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "VortaAcIO.h"
#include "guard.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

bool validPath(const char *path) { return path != nullptr && *path != '\0'; }

}  // namespace

extern "C" {

int VLT_File_Stat(const char *path, VLT_FILE_STAT *stat) {
  return vlt::io::guarded([&]() -> int {
    if (!validPath(path) || stat == nullptr) return VLT_ERR_IO_INVALID_ARGUMENT;
    platform::FileInfo info;
    if (!platform::statFile(path, info)) return VLT_ERR_IO_NOT_FOUND;
    stat->kind = info.kind;
    stat->size = info.size;
    stat->modified = info.modified;
    return 0;
  });
}

int VLT_File_ReadBin(VLT_BIN *bin, const char *path) { return VLT_File_ReadBinMax(bin, path, UINT32_MAX); }

int VLT_File_ReadBinMax(VLT_BIN *bin, const char *path, uint32_t maximum) {
  return vlt::io::guarded([&]() -> int {
    if (bin == nullptr || !validPath(path)) return VLT_ERR_IO_INVALID_ARGUMENT;
    platform::FileInfo info;
    // Only a regular file is opened: a device or pipe on a medium could block the read for ever.
    platform::File file = platform::File::openRegular(path, info);
    if (info.kind == 0) return VLT_ERR_IO_NOT_FOUND;
    if (info.kind != platform::kFileRegular) return VLT_ERR_IO_OPEN;
    if (info.size > maximum) return VLT_ERR_IO_TOO_LONG;
    if (!file) return VLT_ERR_IO_OPEN;

    // The file may have grown since it was looked at: the read stops one byte past the maximum.
    std::vector<unsigned char> bytes;
    unsigned char chunk[8192];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
      if (n > maximum - bytes.size()) return VLT_ERR_IO_TOO_LONG;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (std::ferror(file.get()) != 0) return VLT_ERR_IO_READ;
    return VLT_BIN_Set(bin, bytes.data(), static_cast<uint32_t>(bytes.size()));
  });
}

// The bytes go to a new file beside the target, which then replaces the target in one rename, so a
// reader never sees a half-written file and a failed write leaves the old file as it was. The files
// hold certificates and private keys: only their owner may read them, and a file replaced keeps
// its permissions when they are stricter still.
int VLT_File_WriteBin(const char *path, const VLT_BIN *bin) {
  return vlt::io::guarded([&]() -> int {
    if (!validPath(path) || bin == nullptr || (bin->value == nullptr && bin->length != 0)) {
      return VLT_ERR_IO_INVALID_ARGUMENT;
    }
    platform::FileInfo info;
    if (platform::statFile(path, info) && info.kind == platform::kFileDirectory) return VLT_ERR_IO_OPEN;

    static std::atomic<unsigned> counter{0};
    const std::string temporary = std::string(path) + ".~" + std::to_string(platform::processId()) + "-" +
                                  std::to_string(counter.fetch_add(1)) + ".tmp";
    platform::File file = platform::File::open(temporary, "wbx", 0600);
    if (!file) return VLT_ERR_IO_OPEN;
    bool written = bin->length == 0 || std::fwrite(bin->value, 1, bin->length, file.get()) == bin->length;
    written = file.sync() && written;
    written = file.close() && written;
    if (!written || !platform::replaceFile(temporary, path)) {
      platform::removeFile(temporary);
      return VLT_ERR_IO_WRITE;
    }
    return 0;
  });
}

}  // extern "C"
