// A Windows-style path resolved to an open folder and a name in it, walked one component at a
// time from the drive's host folder (or the [links] target the path starts in) with descriptors,
// so a symbolic link on a medium can never lead outside it: a link that would is treated as if
// the path did not exist. The file operations then act on (folder, name) with the *at calls and
// without following a link in the last step, so nothing can be swapped between check and use.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

// An owned file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd &&other) noexcept : fd_(other.release()) {}
  Fd &operator=(Fd &&other) noexcept;
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// A folder descriptor that a walk and the folder cache may share; closed with its last holder.
class FolderRef {
 public:
  FolderRef() = default;
  explicit FolderRef(std::shared_ptr<const Fd> fd) : fd_(std::move(fd)) {}

  int get() const { return fd_ ? fd_->get() : -1; }
  explicit operator bool() const { return fd_ && *fd_; }

 private:
  std::shared_ptr<const Fd> fd_;
};

// Where a path leads.
struct Location {
  // The folder that holds the last component (O_PATH); empty when a folder on the way is missing
  // or is not a folder, so nothing at the path can exist.
  FolderRef folder;
  // The last component as it is spelled in that folder (an existing entry's own spelling, else
  // as given); "." when the path is the start folder itself.
  std::string name;
  // The host path, for messages, comparisons and the loader (links on the way resolved); filled
  // only when the walk is asked for it (HostPath::kFill).
  std::string host;
  // Whether the entry existed when the path was walked.
  bool exists = false;
  // The entry's own status (a link not followed) as the walk found it, when it did: an existing
  // entry other than the start folder.
  bool statKnown = false;
  struct stat st {};
};

// Where the walk of a path starts (from the drive map, [links] or the current folder).
struct Start {
  std::string folder;                   // host folder
  std::vector<std::string> components;  // to walk below it
  bool confined = false;                // links may not lead out of folder (drive and [links] paths)
  bool caseless = false;                // components match entries without regard to ASCII case
  bool link = false;                    // folder is the target of a [links] entry
};
// The start of a path; false for an empty path, a NUL, an unmapped drive or a slot without medium.
bool startOf(std::string_view windowsPath, Start &out);

// The components of a host path or link target, in order: "." and empty ones dropped, ".." kept
// (it climbs from where the walk is, as the host's own lookup does).
std::vector<std::string> hostComponents(std::string_view path);

enum class LastLink {
  kFollow,  // a symbolic link as last component is resolved (reading, writing through it)
  kKeep,    // it is the entry itself (deleting, renaming, making a folder)
};

// False when the path has no place on the host: empty or holding a NUL, an unmapped drive letter
// or an empty drive slot, a link that leads out of the drive's host folder or [links] target, or
// a loop of links. A missing last component is not a failure (exists is false).
// Whether a walk writes Location::host: file operations act on the folder and name alone.
enum class HostPath { kSkip, kFill };
bool resolvePath(std::string_view windowsPath, LastLink last, Location &out, HostPath host = HostPath::kSkip);

// Before a write below a [links] target that does not exist yet: makes the target (0700; its parent
// must exist). True when this call made it.
bool makeLinkTarget(std::string_view windowsPath);

// Folders walked while a FolderWalkCache lives on this thread are kept open and reused by the
// walks that follow; anything that changes the file system forgets them.
void forgetWalkedFolders();

}  // namespace platform::detail
