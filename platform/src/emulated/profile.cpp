// Loading machine.conf: the profile folder is created on first use with a machine.conf that spells
// out every default; keys missing from an existing file take the same defaults, except [links] and
// auto, which stay empty and off unless written.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ini.h"
#include "machine.h"
#include "platform/drives.h"
#include "platform/profile.h"
#include "platform/security.h"

namespace platform::detail {
namespace {

constexpr const char *kDefaultSystemRoot = "C:\\Windows";

void warn(const std::string &conf, int line, const std::string &what) {
  std::fprintf(stderr, "ommica: %s:%d: %s\n", conf.c_str(), line, what.c_str());
}

// Looks up the effective user; the result is empty when the lookup fails or finds no entry.
// sysconf may answer -1, and the buffer is then 16384 bytes. The text is copied out because pw_dir
// and pw_name point into buf, which ends with this call.
std::string passwdField(bool wantHome) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd *found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return {};
  const char *v = wantHome ? found->pw_dir : found->pw_name;
  return v == nullptr ? std::string() : std::string(v);
}

// Asks the password database first, then USER, then settles for "user", so the result is not
// empty.
std::string loginName() {
  std::string name = passwdField(false);
  if (name.empty()) {
    const char *env = std::getenv("USER");
    if (env != nullptr) name = env;
  }
  return name.empty() ? "user" : name;
}

// Here the environment wins over the password database, the reverse of loginName, so setting HOME
// moves the default profile folder.
std::string homeFolder() {
  const char *env = std::getenv("HOME");
  if (env != nullptr && *env != '\0') return env;
  return passwdField(true);
}

// Keeps a relative path valid after a change of the current folder. When getcwd fails the path
// comes back as it is.
std::string absolute(const std::string &path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string &path, mode_t mode) {
  // Starting at 1 steps over a leading "/": "/a/b" creates "/a" and then "/a/b". EEXIST is
  // accepted even for something that is not a folder, so the stat at the end decides.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string prefix = path.substr(0, i);
      if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readWhole(const std::string &path, std::string &out) {
  FILE *f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// Written beside the target and renamed, so a half-written machine.conf is never read.
bool writeAtomically(const std::string &path, const std::string &text) {
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  ::unlink(tmp.c_str());  // left by an earlier process of the same number
  FILE *f = std::fopen(tmp.c_str(), "wbxe");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose writes out the last buffered bytes and can fail, so its result counts too. It stands
  // first in the expression because it must run even when fwrite fell short.
  ok = std::fclose(f) == 0 && ok;
  // Another process may have written the file meanwhile; its version stands. File systems without
  // hard links take a plain rename.
  if (ok && ::link(tmp.c_str(), path.c_str()) != 0) {
    ok = errno != EEXIST && ::rename(tmp.c_str(), path.c_str()) == 0;
  }
  ::unlink(tmp.c_str());
  return ok;
}

// load reads this text back through parseIni, so it must keep to that syntax: a trailing comment
// needs a blank before its ";". Keys behind a leading ";" are only shown and set nothing.
std::string defaultConf(const std::string &home, const std::string &user) {
  std::string npki = homeFolder();
  npki = npki.empty() ? std::string("/NPKI") : npki + "/NPKI";
  std::string t;
  t += "; The machine that Ommica emulates. Every key is optional; a key missing from this file\n";
  t += "; takes the value shown here, except [links] and auto, which are empty and off unless written.\n";
  t += "[windows]\n";
  t += "version = 6.1            ; major.minor reported to version queries; platform is always NT\n";
  t += "user = " + user + "               ; profile name; default: the login name\n";
  t += "systemroot = C:\\Windows  ; the Windows directory; the system directory is its system32\n";
  t += "; integrity = medium      ; the process's integrity level, medium or high; default: high for root\n";
  t += "; elevation = ask         ; the elevation prompt: ask (on the terminal; none: declined), accept, decline\n";
  t += "[drives]\n";
  t += "; letter = type[, host folder]; types: removable fixed remote cdrom ramdisk unknown.\n";
  t += "; A letter without a folder is a slot with no medium. The system drive, when not listed,\n";
  t += "; is fixed at drive_c in this folder.\n";
  t += "C = fixed, " + home + "/drive_c\n";
  t += "auto = yes               ; also give letters to mounts under /media/<user> and /run/media/<user>\n";
  t += "[links]\n";
  t += "; Windows folder = host folder; the longest matching prefix wins.\n";
  t += "C:\\Users\\" + user + "\\AppData\\LocalLow\\NPKI = " + npki + "\n";
  return t;
}

bool parseNumber(std::string_view s, uint32_t &out) {
  // Nine digits keep the value at 999999999 or less, so v cannot overflow 32 bits. An empty part,
  // as in "6..1", is refused here too.
  if (s.empty() || s.size() > 9) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  out = v;
  return true;
}

bool parseVersion(std::string_view s, Profile &p) {
  uint32_t part[3] = {0, 0, 0};
  int count = 0;
  while (count < 3) {
    size_t dot = s.find('.');
    if (!parseNumber(s.substr(0, dot), part[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    s = s.substr(dot + 1);
    if (count == 3) return false;
  }
  if (count < 2) return false;
  p.major = part[0];
  p.minor = part[1];
  p.build = part[2];
  return true;
}

// Returns whether the word was recognised; the setting itself goes to out, which is left alone for
// an unknown word.
bool parseBool(std::string_view s, bool &out) {
  for (const char *yes : {"yes", "true", "on", "1"}) {
    if (equalsNoCase(s, yes)) {
      out = true;
      return true;
    }
  }
  for (const char *no : {"no", "false", "off", "0"}) {
    if (equalsNoCase(s, no)) {
      out = false;
      return true;
    }
  }
  return false;
}

// The -1 is for a word missing from the table; "unknown" is a listed type and not that failure.
int parseDriveType(std::string_view s) {
  static const struct {
    const char *name;
    int type;
  } kTypes[] = {{"removable", kDriveRemovable}, {"fixed", kDriveFixed}, {"remote", kDriveRemote},
                {"cdrom", kDriveCdrom},         {"ramdisk", kDriveRamdisk}, {"unknown", kDriveUnknown}};
  for (const auto &t : kTypes) {
    if (equalsNoCase(s, t.name)) return t.type;
  }
  return -1;
}

// A host folder as written in machine.conf: "~/" is the home folder, a relative folder lies in the
// profile folder.
std::string hostFolder(std::string_view v, const std::string &home) {
  // With the profile folder "/p", "media/" becomes "/p/media", while "/" stays "/". Dropping
  // trailing slashes matters to addMounts, which compares folders as plain strings.
  std::string f(v);
  if (f == "~" || f.starts_with("~/")) f = homeFolder() + f.substr(1);
  if (!f.empty() && f.front() != '/') f = home + "/" + f;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

// The name becomes one component of the C:\Users path in defaultConf, so separators, dot names and
// characters that Windows forbids in file names are refused.
bool validUserName(std::string_view u) {
  if (u.empty() || u == "." || u == "..") return false;
  return u.find_first_of("\\/:*?\"<>|") == std::string_view::npos;
}

// Lays the file's entries over the defaults already in p. They are taken in file order, so for a
// repeated key or drive letter the last valid one holds, while links add up. A bad value draws a
// warning and leaves the field as it was. Entries of a section not named here are passed over
// without a warning.
void apply(const std::vector<IniEntry> &entries, const std::string &conf, Profile &p) {
  for (const IniEntry &e : entries) {
    if (e.section == "windows") {
      if (equalsNoCase(e.key, "version")) {
        if (!parseVersion(e.value, p)) warn(conf, e.line, "version is not major.minor[.build]");
      } else if (equalsNoCase(e.key, "user")) {
        if (validUserName(e.value)) p.user = e.value;
        else warn(conf, e.line, "user is not a valid folder name");
      } else if (equalsNoCase(e.key, "systemroot")) {
        char letter = 0;
        std::vector<std::string> parts;
        if (e.value.empty()) {
          p.systemRoot.clear();  // a machine that reports no Windows directory
        } else if (splitDrivePath(e.value, letter, parts)) {
          // The path is rebuilt in one form: "c:/windows/" gives "C:\windows". A root alone keeps
          // its separator, so "D:\" does not shrink to "D:".
          p.systemRoot = std::string(1, letter) + ":";
          for (const auto &part : parts) p.systemRoot += "\\" + part;
          if (parts.empty()) p.systemRoot += "\\";
        } else {
          warn(conf, e.line, "systemroot is not a drive path such as C:\\Windows");
        }
      } else if (equalsNoCase(e.key, "integrity")) {
        if (equalsNoCase(e.value, "medium")) p.integrity = kIntegrityMedium;
        else if (equalsNoCase(e.value, "high")) p.integrity = kIntegrityHigh;
        else warn(conf, e.line, "integrity is not medium or high");
      } else if (equalsNoCase(e.key, "elevation")) {
        if (equalsNoCase(e.value, "ask")) p.elevation = Elevation::kAsk;
        else if (equalsNoCase(e.value, "accept")) p.elevation = Elevation::kAccept;
        else if (equalsNoCase(e.value, "decline")) p.elevation = Elevation::kDecline;
        else warn(conf, e.line, "elevation is not ask, accept or decline");
      } else {
        warn(conf, e.line, "unknown key " + e.key);
      }
    } else if (e.section == "drives") {
      if (equalsNoCase(e.key, "auto")) {
        if (!parseBool(e.value, p.autoMounts)) warn(conf, e.line, "auto is not yes or no");
        continue;
      }
      // A single character is upper-cased, so "c" means drive C. A key of another length yields 0
      // and fails the range test.
      char letter = e.key.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(e.key[0]))) : 0;
      if (letter < 'A' || letter > 'Z') {
        warn(conf, e.line, "unknown key " + e.key);
        continue;
      }
      std::string_view v = e.value;
      // "fixed, /data" splits into the type "fixed" and the folder "/data". "cdrom" has no comma,
      // so the whole value is the type and the folder stays empty.
      size_t comma = v.find(',');
      int type = parseDriveType(trim(v.substr(0, comma)));
      if (type < 0) {
        warn(conf, e.line, "unknown drive type");
        continue;
      }
      Drive &d = p.drives[static_cast<size_t>(letter - 'A')];
      d.mapped = true;
      d.type = type;
      d.folder = comma == std::string_view::npos ? std::string() : hostFolder(trim(v.substr(comma + 1)), p.home);
    } else if (e.section == "links") {
      Link link;
      if (!splitDrivePath(e.key, link.letter, link.components) || e.value.empty()) {
        warn(conf, e.line, "a link is written as X:\\folder = /host/folder");
        continue;
      }
      link.folder = hostFolder(e.value, p.home);
      p.links.push_back(std::move(link));
    }
  }
}

// Builds the profile in layers: built-in defaults, then machine.conf, then a folder for the system
// drive. It runs while profile() holds gMutex, so nothing called from here may call profile(),
// which would lock the same mutex again. Failures are reported on stderr and a profile is still
// returned.
std::shared_ptr<const Profile> load() {
  auto p = std::make_shared<Profile>();
  p->loginName = loginName();
  p->user = p->loginName;
  // Must come before defaultConf writes the name into the file. loginName keeps the original,
  // which currentDrives needs for the mount folders.
  if (!validUserName(p->user)) p->user = "user";
  p->systemRoot = kDefaultSystemRoot;

  const char *env = std::getenv("OMMICA_HOME");
  std::string home = env != nullptr && *env != '\0' ? std::string(env) : homeFolder() + "/.ommica";
  home = absolute(home);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (makeFolders(home, 0700)) {
    p->home = home;
  } else {
    std::fprintf(stderr, "ommica: cannot create the profile folder %s: %s\n", home.c_str(), std::strerror(errno));
  }

  if (!p->home.empty()) {
    std::string conf = p->home + "/machine.conf";
    struct stat st {};
    if (::stat(conf.c_str(), &st) != 0 && errno == ENOENT) {
      p->made = writeAtomically(conf, defaultConf(p->home, p->user));
      makeFolders(p->home + "/drive_c", 0700);
    }
    std::string text;
    // A file just created is read back as well, so "auto = yes" and the link in the default text
    // take effect on the first run.
    if (readWhole(conf, text)) {
      std::vector<int> bad;
      std::vector<IniEntry> entries = parseIni(text, bad);
      for (int line : bad) warn(conf, line, "not a [section] or key = value line");
      apply(entries, conf, *p);
    } else {
      std::fprintf(stderr, "ommica: cannot read %s; using the defaults\n", conf.c_str());
    }
  }

  // The system drive always has somewhere to be.
  char sys = systemDriveLetter(*p);
  // This has to follow apply, which may change both the letter and the drives. With systemroot =
  // E:\Windows and no key E, index 4 is mapped to drive_c. A system drive that is listed stays as
  // written, even without a folder.
  if (sys != 0 && !p->drives[static_cast<size_t>(sys - 'A')].mapped && !p->home.empty()) {
    Drive &d = p->drives[static_cast<size_t>(sys - 'A')];
    d.mapped = true;
    d.type = kDriveFixed;
    d.folder = p->home + "/drive_c";
    makeFolders(d.folder, 0700);
  }
  return p;
}

std::mutex gMutex;
std::shared_ptr<const Profile> gProfile;
}  // namespace

std::shared_ptr<const Profile> profile() {
  // The lock is held through the whole load, so threads that arrive together share one result. The
  // returned pointer keeps its snapshot alive even after reloadProfile().
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gProfile) gProfile = load();
  return gProfile;
}

// apply leaves systemRoot either empty or starting with an upper-case letter and ":", so after
// testing for 0 a caller can use the letter minus 'A' as an index into drives.
char systemDriveLetter(const Profile &p) {
  if (p.systemRoot.size() < 2 || p.systemRoot[1] != ':') return 0;
  return p.systemRoot[0];
}

void addMounts(const std::vector<std::string> &bases, DriveTable &drives) {
  std::vector<std::string> folders;
  for (const std::string &base : bases) {
    DIR *dir = ::opendir(base.c_str());
    if (dir == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::string path = base + "/" + e->d_name;
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(path);
    }
    ::closedir(dir);
    // readdir promises no order; sorting gives the same mounts the same letters on each call. The
    // bases themselves keep the order in which they were passed.
    std::sort(names.begin(), names.end());
    folders.insert(folders.end(), names.begin(), names.end());
  }
  // Index 3 is D, so A to C are not handed out even when free. With D already mapped, the first
  // new folder gets E.
  size_t next = 'D' - 'A';
  for (const std::string &folder : folders) {
    // A folder that already has a drive, from [drives] or from an earlier turn of this loop, gets
    // no second letter.
    bool known = std::any_of(drives.begin(), drives.end(), [&](const Drive &d) { return d.folder == folder; });
    if (known) continue;
    while (next < drives.size() && drives[next].mapped) ++next;
    if (next >= drives.size()) break;
    drives[next] = Drive{true, kDriveRemovable, folder};
  }
}

DriveTable currentDrives(const Profile &p) {
  // The mounts go into a copy, as the cached profile is shared and must not change. Their parent
  // folders carry the login name, not the user key of machine.conf.
  DriveTable drives = p.drives;
  if (p.autoMounts) addMounts({"/media/" + p.loginName, "/run/media/" + p.loginName}, drives);
  return drives;
}

}  // namespace platform::detail

namespace platform {

std::string profileFolder() { return detail::profile()->home; }

bool profileMade() { return detail::profile()->made; }

std::vector<FolderLink> folderLinks() {
  std::vector<FolderLink> links;
  for (const detail::Link &link : detail::profile()->links) {
    std::string prefix = std::string(1, link.letter) + ":";
    for (const std::string &component : link.components) prefix += "\\" + component;
    // A link for a whole drive has no components and is shown as "X:\" with its separator, not as
    // a bare "X:".
    if (link.components.empty()) prefix += "\\";
    links.push_back({std::move(prefix), link.folder});
  }
  return links;
}

// Only drops the cache; the next profile() call reads machine.conf again. Code that still holds
// the earlier pointer goes on with the old values.
void reloadProfile() {
  std::lock_guard<std::mutex> lock(detail::gMutex);
  detail::gProfile.reset();
}

}  // namespace platform
