// The files of a certificate about to be replaced, moved aside into a staging folder on the same
// medium until the new files are in place. A replace that fails at any later step moves them
// back, so the medium never holds neither copy; a replace that succeeds deletes them.
//
// The staging folder sits directly in the tree's top folder (<base>\NPKI or
// <base>\GPKI\Certificate), which listing never visits, and has a name of its own per process and
// save. Moves are renames within one medium.
#pragma once

#include <string>
#include <utility>
#include <vector>

class OMKCertificateStash {
 public:
  // treeFolder: where the staging folder is made once there is something to stash.
  explicit OMKCertificateStash(std::string treeFolder);
  // A stash that was neither restored nor discarded is restored.
  ~OMKCertificateStash();
  OMKCertificateStash(const OMKCertificateStash &) = delete;
  OMKCertificateStash &operator=(const OMKCertificateStash &) = delete;

  // Moves every readable regular file among `paths` into the staging folder. False when one cannot be
  // moved; the ones moved before are back in place then.
  bool stash(const std::vector<std::string> &paths);
  // Moves the stashed files back, over whatever was written to their paths since (a folder that
  // was removed meanwhile is made again) and removes the staging folder. False when a file could
  // not be moved back: it stays in the staging folder.
  bool restore();
  // The stashed files in the staging folder, in stash order.
  std::vector<std::string> stagedPaths() const;
  // Forgets the stashed files (after the caller deleted them) and removes the staging folder.
  // False when the folder could not be removed.
  bool discard();

  bool empty() const { return m_moved.empty(); }
  const std::string &stagingFolder() const { return m_stagingFolder; }

 private:
  std::string m_stagingFolder;
  bool m_folderMade = false;
  std::vector<std::pair<std::string, std::string>> m_moved;  // original path, staged path
};
