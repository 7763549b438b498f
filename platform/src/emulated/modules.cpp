// Modules over the dynamic loader: dlopen, dlsym, dladdr, and the version record read from the file.
#include "platform/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "elf_file.h"
#include "machine.h"
#include "platform/paths.h"

namespace platform {
namespace {

constexpr int kMaxDepth = 16;

std::string realPath(const std::string &path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

bool isRegularFile(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loads, before the library itself, each library it needs that lies in its own folder, so the
// loader takes those (by their names) instead of searching its usual places. The handles taken are
// kept in held and dropped once the library holds its own references.
void preloadNeighbours(const std::string &library, int depth, std::set<std::string> &seen,
                       std::vector<void *> &held) {
  std::vector<std::string> needed;
  if (depth > kMaxDepth || detail::elfNeededLibraries(library, needed) != detail::ElfRead::kOk) return;
  const std::string folder = library.substr(0, library.rfind('/'));
  for (const std::string &name : needed) {
    if (name.find('/') != std::string::npos) continue;
    const std::string candidate = folder + "/" + name;
    if (!seen.insert(candidate).second || !isRegularFile(candidate)) continue;
    preloadNeighbours(candidate, depth + 1, seen, held);
    if (void *h = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) held.push_back(h);
  }
}

// A host path as the machine shows it: on a drive, "X:\..." with the drive's folder replaced.
std::string machinePath(const std::string &host) {
  auto profile = detail::profile();
  const detail::DriveTable drives = detail::currentDrives(*profile);
  for (size_t i = 0; i < drives.size(); ++i) {
    if (!drives[i].mapped || drives[i].folder.empty()) continue;
    const std::string root = realPath(drives[i].folder);
    if (root.empty() || host.size() <= root.size() + 1 || host.compare(0, root.size(), root) != 0 ||
        host[root.size()] != '/') {
      continue;
    }
    std::string out = std::string(1, static_cast<char>('A' + i)) + ":";
    for (size_t k = root.size(); k < host.size(); ++k) out += host[k] == '/' ? '\\' : host[k];
    return out;
  }
  return host;
}

}  // namespace

ModuleHandle loadLibrary(std::string_view path) {
  std::string host;
  if (!hostPath(path, host)) return nullptr;
  const std::string library = realPath(host);
  if (library.empty() || !isRegularFile(library)) return nullptr;
  std::set<std::string> seen{library};
  std::vector<void *> held;
  preloadNeighbours(library, 0, seen, held);
  void *module = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  for (void *h : held) ::dlclose(h);
  return module;
}

bool freeLibrary(ModuleHandle module) { return module != nullptr && ::dlclose(module) == 0; }

void *procAddress(ModuleHandle module, const char *name) {
  return module == nullptr || name == nullptr ? nullptr : ::dlsym(module, name);
}

bool moduleFileName(const void *address, std::string &out) {
  Dl_info info{};
  struct link_map *map = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
    return false;
  }
  // The program itself has an empty name in the loader's list.
  const std::string host = realPath(map->l_name[0] != '\0' ? std::string(map->l_name) : "/proc/self/exe");
  if (host.empty()) return false;
  out = machinePath(host);
  return true;
}

int fileVersion(std::string_view path, FileVersion &out) {
  std::string host;
  if (!hostPath(path, host)) return kNoFileVersion;
  std::vector<uint8_t> bytes;
  switch (detail::elfExportedBytes(host, "OMKModuleVersion", bytes)) {
    case detail::ElfRead::kOk: break;
    case detail::ElfRead::kNotFound:
    case detail::ElfRead::kNotElf: return kNoFileVersion;
    case detail::ElfRead::kMalformed: return kFileVersionQueryFailed;
  }
  OMKModuleVersionRecord record{};
  if (bytes.size() != sizeof record) return kFileVersionQueryFailed;
  std::memcpy(&record, bytes.data(), sizeof record);
  if (record.signature != kModuleVersionSignature) return kFileVersionQueryFailed;
  for (int i = 0; i < 4; ++i) out.parts[i] = record.parts[i];
  return kFileVersionOk;
}

}  // namespace platform
