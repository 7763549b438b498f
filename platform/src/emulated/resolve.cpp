// The walk of a path below its start folder, one component at a time through open descriptors.
#include "resolve.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>

#include "ini.h"
#include "machine.h"
#include "platform/files.h"

namespace platform::detail {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd &Fd::operator=(Fd &&other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

// Linux gives up after as many links in one lookup; so does the walk.
constexpr int kMaxLinks = 40;

std::string join(const std::string &folder, std::string_view name) {
  std::string r = folder;
  if (r.empty() || r.back() != '/') r.push_back('/');
  r.append(name);
  return r;
}

// The name of the entry of the folder that component stands for: the exact name when it exists,
// else (caseless) the least entry in byte order equal without regard to ASCII case. False when
// there is none; st receives the entry's own status (links not followed).
bool matchEntry(int folder, const std::string &component, bool caseless, std::string &name, struct stat &st) {
  if (::fstatat(folder, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    name = component;
    return true;
  }
  if (!caseless) return false;
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(listing), ::closedir);
  if (!dir) {
    ::close(listing);
    return false;
  }
  bool found = false;
  while (const dirent *e = ::readdir(dir.get())) {
    const std::string_view entry = e->d_name;
    if (equalsNoCase(entry, component) && (!found || entry < name)) {
      name = entry;
      found = true;
    }
  }
  return found && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool readLink(int folder, const std::string &name, std::string &target) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlinkat(folder, name.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
  target.assign(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

std::vector<std::string> hostComponents(std::string_view target) {
  std::vector<std::string> out;
  while (!target.empty()) {
    const size_t slash = target.find('/');
    const std::string_view c = target.substr(0, slash);
    if (!c.empty() && c != ".") out.emplace_back(c);
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return out;
}

namespace {

// One folder step of the last walk that went from its start through plain folders only.
struct CachedStep {
  std::string given;  // the component as the path spelled it
  std::string name;   // the entry it matched
  std::shared_ptr<const Fd> folder;
};

// While a FolderWalkCache lives, the folders of the last walk stay open: the next walk from the
// same start reuses the steps its path shares with it. One chain only, so a scan of a tree
// holds as many descriptors as the tree is deep.
struct WalkCache {
  int scopes = 0;
  std::string start;  // startKey() of the chain
  std::shared_ptr<const Fd> root;
  std::vector<CachedStep> chain;

  void forget() {
    start.clear();
    root.reset();
    chain.clear();
  }
};

thread_local WalkCache tWalkCache;

std::string startKey(const Start &start) {
  std::string key = start.folder;
  key += '\0';
  key += start.confined ? '1' : '0';
  key += start.caseless ? '1' : '0';
  return key;
}

class Walk {
 public:
  // cache: the chain of the walks before this one from the same start, or null.
  Walk(Start start, std::shared_ptr<const Fd> root, WalkCache *cache, HostPath host)
      : start_(std::move(start)), cache_(cache), fillHost_(host == HostPath::kFill) {
    folders_.push_back(std::move(root));
    pending_.assign(start_.components.begin(), start_.components.end());
  }

  bool run(LastLink last, Location &out) {
    int links = 0;
    while (!pending_.empty()) {
      const std::string component = std::move(pending_.front());
      pending_.pop_front();
      if (component == "..") {
        cache_ = nullptr;
        if (!climb()) return false;
        continue;
      }
      if (cache_ != nullptr && !pending_.empty() && chainAt_ < cache_->chain.size() &&
          cache_->chain[chainAt_].given == component) {
        const CachedStep &step = cache_->chain[chainAt_++];
        folders_.push_back(step.folder);
        names_.push_back(step.name);
        continue;
      }
      std::string name;
      struct stat st {};
      if (!matchEntry(folders_.back()->get(), component, start_.caseless, name, st)) {
        return pending_.empty() ? finish(component, false, out) : missingBelow(component, out);
      }
      const bool isLast = pending_.empty();
      if (S_ISLNK(st.st_mode) && (!isLast || last == LastLink::kFollow)) {
        cache_ = nullptr;
        if (++links > kMaxLinks || !enterLink(name)) return false;
        continue;
      }
      if (isLast) {
        out.statKnown = true;
        out.st = st;
        return finish(name, true, out);
      }
      Fd next(::openat(folders_.back()->get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) return missingBelow(name, out);
      auto folder = std::make_shared<const Fd>(std::move(next));
      if (cache_ != nullptr) {
        cache_->chain.resize(chainAt_++);
        cache_->chain.push_back({component, name, folder});
      }
      folders_.push_back(std::move(folder));
      names_.push_back(std::move(name));
    }
    // Every component was used up by ".." or links: the path is a folder of the walk.
    if (fillHost_) out.host = hostOf(names_.size());
    out.name = ".";
    out.exists = true;
    out.folder = FolderRef(std::move(folders_.back()));
    return true;
  }

 private:
  // ".." from a link target: back to the folder above, never above the start when confined.
  bool climb() {
    if (folders_.size() > 1) {
      folders_.pop_back();
      names_.pop_back();
      return true;
    }
    return !start_.confined;  // "/.." is "/"
  }

  // Puts a link's target in front of the components still to walk.
  bool enterLink(const std::string &name) {
    std::string target;
    if (!readLink(folders_.back()->get(), name, target)) return false;
    std::vector<std::string> components = hostComponents(target);
    if (target.front() == '/') {
      // An absolute target counts only when it names a place inside the start folder; it is then
      // walked from there like any other path.
      if (start_.confined && !restartInside(components)) return false;
      if (!start_.confined) restartAtRoot();
    }
    pending_.insert(pending_.begin(), components.begin(), components.end());
    return true;
  }

  bool restartInside(std::vector<std::string> &components) {
    if (realStart_.empty()) {
      char *real = ::realpath(start_.folder.c_str(), nullptr);
      if (real == nullptr) return false;
      realStart_ = real;
      std::free(real);
    }
    const std::vector<std::string> prefix = hostComponents(realStart_);
    if (components.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), components.begin())) {
      return false;
    }
    components.erase(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
    folders_.resize(1);
    names_.clear();
    return true;
  }

  // An absolute host path's start is "/": the walk starts over there.
  void restartAtRoot() {
    folders_.resize(1);
    names_.clear();
  }

  std::string hostOf(size_t depth) const {
    std::string host = start_.folder;
    for (size_t i = 0; i < depth; ++i) host = join(host, names_[i]);
    return host;
  }

  bool finish(const std::string &name, bool exists, Location &out) {
    if (fillHost_) out.host = join(hostOf(names_.size()), name);
    out.name = name;
    out.exists = exists;
    out.folder = FolderRef(std::move(folders_.back()));
    return true;
  }

  // A folder on the way is missing or not a folder: nothing below it exists; the remaining
  // components keep their spelling.
  bool missingBelow(const std::string &name, Location &out) {
    if (fillHost_) {
      std::string host = join(hostOf(names_.size()), name);
      for (const std::string &c : pending_) host = join(host, c);
      out.host = std::move(host);
    }
    out.name = pending_.empty() ? name : pending_.back();
    out.exists = false;
    out.folder = FolderRef();
    return true;
  }

  Start start_;
  WalkCache *cache_;    // null once the walk left plain folder steps (a link, "..")
  bool fillHost_;
  size_t chainAt_ = 0;  // cache_->chain[0..chainAt_) are this walk's folders_[1..]
  std::string realStart_;
  std::vector<std::shared_ptr<const Fd>> folders_;  // folders_[0] is the start; back() the current folder
  std::vector<std::string> names_;   // the entry names of folders_[1..] in their parents
  std::deque<std::string> pending_;  // components still to walk
};

}  // namespace

bool resolvePath(std::string_view windowsPath, LastLink last, Location &out, HostPath host) {
  out.statKnown = false;
  Start start;
  if (!startOf(windowsPath, start)) return false;
  WalkCache *cache = tWalkCache.scopes > 0 ? &tWalkCache : nullptr;
  std::string key;
  if (cache != nullptr) {
    key = startKey(start);
    if (cache->start != key) cache->forget();
  }
  std::shared_ptr<const Fd> root = cache != nullptr ? cache->root : nullptr;
  if (!root) {
    Fd opened(::open(start.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened) {
      // The start folder itself is missing (a medium taken out): so is everything below it.
      if (host == HostPath::kFill) {
        out.host = start.folder;
        for (const std::string &c : start.components) out.host = join(out.host, c);
      }
      out.name = start.components.empty() ? "." : start.components.back();
      out.exists = false;
      out.folder = FolderRef();
      return true;
    }
    root = std::make_shared<const Fd>(std::move(opened));
    if (cache != nullptr) {
      cache->start = std::move(key);
      cache->root = root;
    }
  }
  return Walk(std::move(start), std::move(root), cache, host).run(last, out);
}

void forgetWalkedFolders() { tWalkCache.forget(); }

}  // namespace platform::detail

namespace platform {

FolderWalkCache::FolderWalkCache() { ++detail::tWalkCache.scopes; }

FolderWalkCache::~FolderWalkCache() {
  if (--detail::tWalkCache.scopes == 0) detail::tWalkCache.forget();
}

}  // namespace platform
