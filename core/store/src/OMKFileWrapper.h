// One path bound with the knowledge whether it is an existing directory.
#pragma once

#include <cstdint>
#include <string>

#include "OMKErrorState.h"

class OMKFileWrapper {
 public:
  OMKFileWrapper();

  // Stores `path` (one trailing "/" removed) and stats it. 0, OMK_ERR_INVALID_PARAMETER (empty path) or OMK_ERR_FILE_SET_ATTRIBUTE
  // (path missing; isDirectory keeps its previous value).
  int setFileFullPath(const std::string &path);
  // Stats the stored path: isDirectory 1 for a directory, 0 for anything else. 0 or OMK_ERR_FILE_STAT.
  int setAttribute();

  const std::string &fullPath() const { return m_fullPath; }
  // -1 until a successful setAttribute.
  int32_t isDirectory() const { return m_isDirectory; }

 private:
  OMKErrorState *m_errorState;
  std::string m_fullPath;
  int32_t m_isDirectory = -1;
};
