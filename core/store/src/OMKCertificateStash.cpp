/*
 * Moves files aside and keeps a list of original and staged path pairs, so that a replace can be
 * undone or completed. stash makes the folder when the first file needs it and fills the list;
 * after that either restore moves the pairs back, or the caller deletes the staged files and calls
 * discard. The destructor restores what is still listed, so a successful replace must end with
 * discard, or the old files return over the new ones.
 */
#include "OMKCertificateStash.h"

#include <atomic>

#include "platform/platform.h"

namespace {

// Attempts at a staging folder name not taken yet (a crashed process may have left one).
constexpr int kNameAttempts = 100;

std::string lastComponent(const std::string &path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string parentOf(const std::string &path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace

OMKCertificateStash::OMKCertificateStash(std::string treeFolder) : m_stagingFolder(std::move(treeFolder)) {}

OMKCertificateStash::~OMKCertificateStash() {
  if (!m_moved.empty()) restore();
}

bool OMKCertificateStash::stash(const std::vector<std::string> &paths) {
  // Shared by all stashes of the process, so each attempt tries a new number; the process id keeps
  // other running processes apart.
  static std::atomic<unsigned> counter{0};
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string &path = paths[i];
    // Only files move: anything else in their place is left for the save to stumble on.
    platform::FileInfo info;
    if (path.empty() || !platform::fileReadable(path) || !platform::statFile(path, info) ||
        info.kind != platform::kFileRegular) {
      continue;
    }
    if (!m_folderMade) {
      // Until a folder is made, m_stagingFolder holds the tree folder. The copy lets every attempt
      // start from it and puts it back if all attempts fail.
      const std::string tree = m_stagingFolder;
      for (int attempt = 0; attempt < kNameAttempts && !m_folderMade; ++attempt) {
        m_stagingFolder = tree + "\\.~omk-replace-" + std::to_string(platform::processId()) + "-" +
                          std::to_string(counter.fetch_add(1));
        m_folderMade = platform::makeDirectory(m_stagingFolder, 0700);
      }
      if (!m_folderMade) {
        m_stagingFolder = tree;
        return false;
      }
    }
    // The index keeps files of the same name apart: signCert.der at positions 0 and 4 becomes
    // 0-signCert.der and 4-signCert.der.
    const std::string staged = m_stagingFolder + "\\" + std::to_string(i) + "-" + lastComponent(path);
    if (!platform::moveFile(path, staged, false)) {
      restore();
      return false;
    }
    // Recorded only after the move succeeded, so restore handles just the files that really left
    // their place.
    m_moved.emplace_back(path, staged);
  }
  return true;
}

bool OMKCertificateStash::restore() {
  bool restored = true;
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto &[original, staged] : m_moved) {
    // A replaced NPKI folder was removed and may not have been made again.
    if (const std::string parent = parentOf(original); !parent.empty() && !platform::fileExists(parent)) {
      platform::makeDirectory(parent, 0700);
    }
    // One failure does not end the loop: the other files still go back, and the failed pair stays
    // listed for a later restore, at the latest the destructor's.
    if (!platform::moveFile(staged, original, true)) {
      restored = false;
      kept.emplace_back(original, staged);
    }
  }
  m_moved = std::move(kept);
  if (restored && m_folderMade) {
    platform::removeDirectory(m_stagingFolder);
    m_folderMade = false;
  }
  return restored;
}

std::vector<std::string> OMKCertificateStash::stagedPaths() const {
  std::vector<std::string> paths;
  for (const auto &moved : m_moved) paths.push_back(moved.second);
  return paths;
}

bool OMKCertificateStash::discard() {
  // Clearing comes first, so the destructor has nothing to restore even when removing the folder
  // fails.
  m_moved.clear();
  if (!m_folderMade) return true;
  // The flag stays set after a failed removal, so a second discard tries again.
  m_folderMade = !platform::removeDirectory(m_stagingFolder);
  return !m_folderMade;
}
