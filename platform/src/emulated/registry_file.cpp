// The registry file's tree, text form and locked rewrite.
#include "registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ini.h"
#include "platform/profile.h"

namespace platform::detail {
namespace {

// Loads the registry file into a tree of nodes and writes it back whole, keeping nothing in memory
// between calls. Parsing starts from emptyRegistry, so the hives and the classes root exist
// whatever the file holds. A change takes the lock, reads, runs the callback on the tree, formats
// it and replaces the file by a rename. Readers take no lock and depend on that rename to see
// either the old text or the new.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr const char *kHives[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

bool lessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is signed.
    return static_cast<unsigned char>(lowerAscii(x)) < static_cast<unsigned char>(lowerAscii(y));
  });
}

void appendQuoted(std::string &out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      // High half first: byte 0x1f is written with kHex[1] and kHex[15] as \x1f, which readQuoted
      // turns back into 1 * 16 + 15 = 31.
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A quoted string at the start of s; s is left after the closing quote.
bool readQuoted(std::string_view &s, std::string &out) {
  if (s.empty() || s.front() != '"') return false;
  out.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (i + 2 >= s.size()) return false;
        const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        // Leaves i on the second digit; the loop's own step then moves past it.
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

bool parseValue(std::string_view line, RegistryValue &out) {
  // The default value has an empty name and is written as a bare @; a quoted empty name is
  // refused. Dropping one character leaves the "=" for the check shared with named values.
  if (line.starts_with("@=")) {
    out.name.clear();
    line.remove_prefix(1);
  } else if (!readQuoted(line, out.name) || out.name.empty()) {
    return false;
  }
  if (line.empty() || line.front() != '=') return false;
  line.remove_prefix(1);
  if (line.starts_with("dword:")) {
    line.remove_prefix(6);
    // Exactly eight digits, so n cannot overflow 32 bits; "dword:0000001f" gives 1 * 16 + 15 = 31.
    if (line.size() != 8) return false;
    uint32_t n = 0;
    for (char c : line) {
      const int d = hexDigit(c);
      if (d < 0) return false;
      n = n * 16 + static_cast<uint32_t>(d);
    }
    out.type = kRegDword;
    out.number = n;
    out.text.clear();
    return true;
  }
  out.type = kRegSz;
  out.number = 0;
  // Anything after the closing quote makes the line bad.
  return readQuoted(line, out.text) && line.empty();
}

// "HIVE\a\b" into the node it names, created when missing; null for an unknown hive or an empty
// component.
RegistryNode *keyOfLine(RegistryNode &root, std::string_view path) {
  RegistryNode *node = &root;
  bool first = true;
  while (true) {
    const size_t sep = path.find('\\');
    const std::string_view name = path.substr(0, sep);
    if (name.empty()) return nullptr;
    if (first) {
      // Uses child and not addChild, so a hive that emptyRegistry did not create is refused, while
      // deeper components are added as needed.
      node = node->child(name);
      if (node == nullptr) return nullptr;
      first = false;
    } else {
      node = &node->addChild(name);
    }
    if (sep == std::string_view::npos) return node;
    path.remove_prefix(sep + 1);
  }
}

void formatNode(const RegistryNode &node, const std::string &path, std::string &out) {
  out += "\n[" + path + "]\n";
  for (const RegistryValue &v : node.values) {
    if (v.name.empty()) out += '@';
    else appendQuoted(out, v.name);
    out += '=';
    if (v.type == kRegDword) {
      // Six characters of prefix, eight digits and the terminator take 15 bytes.
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", v.number);
      out += buf;
    } else {
      appendQuoted(out, v.text);
    }
    out += '\n';
  }
  for (const RegistryNode &c : node.children) formatNode(c, path + "\\" + c.name, out);
}

std::string registryFile() {
  const std::string home = profileFolder();
  return home.empty() ? std::string() : home + "/registry.reg";
}

long readFile(const std::string &path, RegistryNode &out) {
  FILE *f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) {
    // Just an absent file counts as empty. Treating another failure that way would let the next
    // change overwrite a registry that merely could not be opened.
    if (errno != ENOENT) return kRegistryIoFailed;
    out = emptyRegistry();
    return kRegistryOk;
  }
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!ok) return kRegistryIoFailed;
  std::vector<int> bad;
  out = parseRegistry(text, bad);
  // Bad lines do not fail the read, but they are not in the tree either, so the next change that
  // is written drops them from the file.
  for (int line : bad) std::fprintf(stderr, "ommica: %s:%d: not a registry key or value line\n", path.c_str(), line);
  return kRegistryOk;
}

// Written beside the file, flushed to the disk and renamed over it.
bool writeFile(const std::string &path, const std::string &text) {
  // In the same folder as the registry, so the rename stays within one file system.
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure; retrying it could keep the loop running forever.
    ok = w > 0;
    if (ok) done += static_cast<size_t>(w);
  }
  // Flushed before the rename, so the registry's name does not move to data that is still on its
  // way to the disk.
  ok = ok && ::fsync(fd) == 0;
  // close comes first in the expression, so the descriptor is released even after an earlier
  // failure.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// flock on a lock file beside the registry, held for the life of the object.
class FileLock {
 public:
  // The lock sits on a separate file because writeFile replaces the registry by rename, and a lock
  // on the old file would not hold back a process that opens the new one. Waits until the lock is
  // free; callers must test held(), which is false when opening or locking failed.
  explicit FileLock(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

// The pointer leads into children and is valid until that vector changes.
RegistryNode *RegistryNode::child(std::string_view childName) {
  auto it = std::find_if(children.begin(), children.end(),
                         [&](const RegistryNode &c) { return equalsNoCase(c.name, childName); });
  return it == children.end() ? nullptr : &*it;
}

RegistryNode &RegistryNode::addChild(std::string_view childName, bool *added) {
  if (added != nullptr) *added = false;
  if (RegistryNode *existing = child(childName)) return *existing;
  if (added != nullptr) *added = true;
  // Finds the first child that sorts after the new name: with "Apple" and "Cherry" present,
  // "banana" goes between them. The insertion may move the siblings, so pointers to them taken
  // earlier must not be used afterwards.
  auto at = std::upper_bound(children.begin(), children.end(), childName,
                             [](std::string_view n, const RegistryNode &c) { return lessNoCase(n, c.name); });
  RegistryNode node;
  node.name = std::string(childName);
  return *children.insert(at, std::move(node));
}

RegistryValue *RegistryNode::value(std::string_view valueName) {
  auto it = std::find_if(values.begin(), values.end(),
                         [&](const RegistryValue &v) { return equalsNoCase(v.name, valueName); });
  return it == values.end() ? nullptr : &*it;
}

RegistryNode emptyRegistry() {
  RegistryNode root;
  for (const char *hive : kHives) root.addChild(hive);
  // The loop above has just added this hive, so child cannot return null here.
  root.child("HKEY_LOCAL_MACHINE")->addChild("SOFTWARE").addChild("Classes");
  return root;
}

RegistryNode parseRegistry(std::string_view text, std::vector<int> &bad) {
  RegistryNode root = emptyRegistry();
  // Null before the first key line and after a bad one, so values there are reported and do not
  // land under the wrong key.
  RegistryNode *key = nullptr;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || (number == 1 && line == kHeader)) continue;

    // A lone "[" fails the second test, so the line has at least two characters and size() - 2
    // cannot wrap.
    if (line.front() == '[' && line.back() == ']') {
      key = keyOfLine(root, line.substr(1, line.size() - 2));
      if (key == nullptr) bad.push_back(number);
      continue;
    }
    RegistryValue v;
    if (key == nullptr || !parseValue(line, v)) {
      bad.push_back(number);
      continue;
    }
    // A repeated name replaces the earlier value in its old position, so the last line wins.
    if (RegistryValue *old = key->value(v.name)) *old = std::move(v);
    else key->values.push_back(std::move(v));
  }
  return root;
}

std::string formatRegistry(const RegistryNode &root) {
  std::string out(kHeader);
  out += '\n';
  for (const RegistryNode &hive : root.children) formatNode(hive, hive.name, out);
  return out;
}

long readRegistry(RegistryNode &out) {
  const std::string path = registryFile();
  if (path.empty()) return kRegistryIoFailed;
  return readFile(path, out);
}

long changeRegistry(const std::function<long(RegistryNode &, bool &changed)> &change) {
  const std::string path = registryFile();
  if (path.empty()) return kRegistryIoFailed;
  // Taken before the read and held past the write, so two writers cannot start from the same text
  // and lose one change. The callback must not call changeRegistry itself: that would open the
  // lock file a second time and wait on its own lock.
  FileLock lock(path + ".lock");
  if (!lock.held()) return kRegistryIoFailed;
  RegistryNode root;
  if (long status = readFile(path, root); status != kRegistryOk) return status;
  bool changed = false;
  const long status = change(root, changed);
  // On failure, or without the flag, the edited tree is dropped, so a callback that stops halfway
  // leaves the file as it was.
  if (status != kRegistryOk || !changed) return status;
  return writeFile(path, formatRegistry(root)) ? kRegistryOk : kRegistryIoFailed;
}

}  // namespace platform::detail
