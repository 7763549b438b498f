// The pepper file: made once, atomically (a temporary file linked into place, so two relays
// starting together agree on one pepper), and never accepted when anyone but its owner may read
// or write it.
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ItemCrypto.h"

namespace omk::relay {
namespace {

// write may accept only part of the bytes, so the loop moves on by what was taken and repeats
// interrupted calls; a result of zero counts as failure, or it could loop forever.
bool writeAll(int fd, const uint8_t *bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool createPepper(const std::string &path, std::string &error) {
  omk::SecretBytes fresh(ItemCrypto::kPepperBytes);
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
    error = "no random bytes for the pepper";
    return false;
  }
  // The temporary name sits beside the final one because link() cannot cross file systems, and the
  // process id keeps relays starting together apart.
  const std::string temporary = path + ".new." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create the pepper file " + path + ": " + std::strerror(errno);
    return false;
  }
  // The bytes are synced before the link, so the final name never appears on a half-written
  // pepper.
  const bool written = writeAll(fd, fresh.data(), fresh.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // link() refuses to replace a pepper another process made meanwhile; that one is then read.
  const bool linked = written && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
  ::unlink(temporary.c_str());
  if (!linked) error = "cannot write the pepper file " + path + ": " + std::strerror(errno);
  return linked;
}

}  // namespace

// A pepper just created is read back through the same checks as an old one, which also picks up
// the winner when another process linked first. The output is assigned only on success.
bool loadOrCreatePepper(const std::string &path, omk::SecretBytes &pepper, std::string &error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = "cannot read the pepper file " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!createPepper(path, error)) return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // fstat looks at the opened file itself, so the checks below hold for what is read even if the
  // path was replaced since stat.
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    error = "cannot read the pepper file " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  // Any group or other bit refuses the file: 0640 leaves 0040 under the mask, 0600 leaves nothing.
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    error = "the pepper file " + path + " is open to its group or other users; make it readable by its owner only (chmod 600)";
    return false;
  }
  // The spare byte exposes a file that is too long, which would otherwise be cut to size and
  // accepted.
  omk::SecretBytes bytes(ItemCrypto::kPepperBytes + 1);
  const ssize_t n = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(ItemCrypto::kPepperBytes)) {
    error = "the pepper file " + path + " does not hold " + std::to_string(ItemCrypto::kPepperBytes) + " bytes";
    return false;
  }
  bytes.resize(ItemCrypto::kPepperBytes);
  pepper = std::move(bytes);
  return true;
}

// Only a folder that cannot be made or examined is an error; one open to others is tightened where
// possible, else reported on stderr, and still returns true.
bool makePrivateFolder(const std::string &path, std::string &error) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st {};
  if (errno != EEXIST || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "cannot make the data folder " + path + ": " + std::strerror(errno);
    return false;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
  // The working directory is never changed, only warned about, and neither is a folder owned by
  // another user.
  if (path != "." && st.st_uid == ::geteuid() && ::chmod(path.c_str(), 0700) == 0) {
    std::fprintf(stderr, "omk-relay: the data folder %s was open to others; it is now 0700\n", path.c_str());
    return true;
  }
  std::fprintf(stderr, "omk-relay: the data folder %s is open to others; make it 0700\n", path.c_str());
  return true;
}

}  // namespace omk::relay
