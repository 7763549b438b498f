// The store's contact with the file system: storage media, base folders of the certificate trees,
// a scanned folder tree, and folder creation, removal and copying. Paths are Windows-style texts
// in the ANSI code page; every file operation goes through the toolkit or the platform layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OMKErrorState.h"

class OMKFileSystem {
 public:
  // Node kinds after scan.
  enum Kind : int32_t { PLAIN = 0, DIRECTORY = 1, OTHER = 2 };

  OMKFileSystem();
  OMKFileSystem(const OMKFileSystem &) = delete;
  OMKFileSystem &operator=(const OMKFileSystem &) = delete;

  // Appends the roots ("E:\") of the drives that may hold certificates: removable, fixed, remote
  // and CD-ROM drives with a readable medium, the system drive excepted, in drive-letter order.
  // Always 0.
  int getUSBList(std::vector<std::string> &roots);

  // certificateType 102 (GPKI): the system drive ("C:"). Otherwise (NPKI) pathKind 0 gives
  // "<drive>\Program Files", 1 the user base (Windows 6 or later: %UserProfile%\AppData\LocalLow,
  // before: the Program Files base), any other value both joined by "\t\n".
  // 0, OMK_ERR_FS_SYSTEM_DIRECTORY or OMK_ERR_ENCODE_MULTIBYTE; basePath is unchanged on failure.
  int getBasePath(std::string &basePath, int certificateType, int pathKind);

  // Fills this node from `path`; a directory's entries are scanned with depth - 1, so a negative
  // depth records the directory without children. Children whose scan fails are left out.
  // 0, OMK_ERR_FS_STAT_FILE (path missing) or OMK_ERR_FS_OPEN_DIRECTORY (directory unreadable).
  int scan(const std::string &path, int depth);

  // asFolder false: appends the path of every plain child. asFolder true: appends this node's own
  // path once when it has at least one plain child. Always 0.
  int getFileList(bool asFolder, std::vector<std::string> &out) const;

  // Creates every missing folder along `path` (a drive root is never created). A path longer
  // than 255 UTF-16 characters or not valid text is refused with OMK_ERR_ENCODE_WIDECHAR before anything is
  // created; OMK_ERR_ALLOCATE when memory runs out.
  int makeDirectory(const std::string &path);  // folders made 0700
  // Removes one empty folder; 0 or OMK_ERR_FS_REMOVE_DIRECTORY.
  int removeDirectory(const std::string &path);
  // Copies the file or folder tree `source` into `destinationFolder` (as destinationFolder\name).
  // "CVS" and ".svn" are refused (OMK_ERR_FS_RESOURCE_PATH, result -1). 0, -1, OMK_ERR_FS_STAT_FILE, or copyDirectory's code.
  int copy(const std::string &source, const std::string &destinationFolder);
  // Copies one file byte for byte (a file copied onto itself is left as it is); 0 or -1.
  int copyFile(const std::string &source, const std::string &destination);
  // Copies a folder tree, creating `destination` when missing; stops at the first entry that
  // fails. 0, OMK_ERR_FS_MAKE_DIRECTORY, OMK_ERR_FS_OPEN_DIRECTORY or OMK_ERR_FS_COPY_FILE.
  int copyDirectory(const std::string &source, const std::string &destination);

  const std::string &path() const { return m_path; }
  int32_t kind() const { return m_kind; }
  const std::vector<std::unique_ptr<OMKFileSystem>> &children() const { return m_children; }

 private:
  OMKErrorState *m_errorState;
  std::string m_path;
  int32_t m_kind = PLAIN;
  std::vector<std::unique_ptr<OMKFileSystem>> m_children;
};
