/*
 * Replaces a group of key files in three passes: read every current file into memory, write each
 * new content to a staged file beside it, then move the staged files into place. A failure in the
 * first two passes leaves the key files untouched. One in the last pass goes back over those
 * already replaced.
 */
#include "OMKKeyFiles.h"

#include "OMKCertificateDB.h"
#include "OMKErrorCodes.h"
#include "VortaAcIO.h"
#include "omk/vlt_bin.h"
#include "platform/platform.h"

namespace omk::store {
namespace {

bool writeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
  // The bin borrows the vector's memory; the const_cast only satisfies its non-const pointer.
  VLT_BIN bin{static_cast<uint32_t>(bytes.size()), const_cast<unsigned char *>(bytes.data())};
  return VLT_File_WriteBin(path.c_str(), &bin) == 0;
}

void removeStaged(const std::vector<KeyFile> &keys) {
  for (const KeyFile &key : keys) platform::removeFile(key.path + ".new");
}

}  // namespace

int replaceKeyFiles(const std::vector<KeyFile> &keys) {
  // What each file holds now, to put back when a later key cannot take its place.
  std::vector<std::vector<unsigned char>> originals;
  for (const KeyFile &key : keys) {
    omk::ScopedBin bin;
    if (VLT_File_ReadBinMax(bin.get(), key.path.c_str(), OMKCertificateDB::kMaxFileBytes) != 0) {
      return OMK_ERR_STORE_READ_FILE;
    }
    const auto bytes = bin.bytes();
    originals.emplace_back(bytes.begin(), bytes.end());
  }
  for (const KeyFile &key : keys) {
    if (!writeFile(key.path + ".new", key.bytes)) {
      removeStaged(keys);
      return OMK_ERR_STORE_SAVE_FILE;
    }
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (platform::replaceFile(keys[i].path + ".new", keys[i].path)) continue;
    // With i = 1, only keys[0] was replaced and is rewritten.
    for (size_t j = 0; j < i; ++j) writeFile(keys[j].path, originals[j]);
    removeStaged(keys);
    return OMK_ERR_STORE_SAVE_FILE;
  }
  return 0;
}

}  // namespace omk::store
