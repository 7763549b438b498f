// Writing re-encrypted keys back over the key files of a set, every key or none, so a folder never
// holds a pair under two passwords.
#pragma once

#include <string>
#include <vector>

namespace omk::store {

struct KeyFile {
  std::string path;
  std::vector<unsigned char> bytes;  // the new content
};

// Writes each key beside its file ("<path>.new"), then moves them into place; a replaced file keeps
// the stricter of its mode and 0600. When a write or a move fails, the keys moved before it get the
// bytes they held back and nothing is left beside them. 0, or OMK_ERR_STORE_READ_FILE (a key file
// could not be read first) or OMK_ERR_STORE_SAVE_FILE (not recorded).
int replaceKeyFiles(const std::vector<KeyFile> &keys);

}  // namespace omk::store
