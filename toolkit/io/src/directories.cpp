// Directory listings: "." and ".." first, then the entries in ascending order without regard to
// ASCII case, so every listing is deterministic.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VortaAcIO.h"
#include "guard.h"
#include "platform/files.h"

namespace {

struct DirectoryHandle {
  std::vector<std::string> names;
  size_t next = 0;
};

// Live handles: a handle that was never opened or is already closed is refused, not dereferenced.
std::mutex gMutex;
std::map<intptr_t, std::unique_ptr<DirectoryHandle>> gHandles;

}  // namespace

extern "C" {

intptr_t VLT_File_OpenDIR(const char *path) {
  return vlt::io::guardedOr(intptr_t{0}, [&]() -> intptr_t {
    if (path == nullptr || *path == '\0') return 0;
    auto h = std::make_unique<DirectoryHandle>();
    h->names = {".", ".."};
    std::vector<std::string> entries;
    if (!platform::listDirectory(path, entries)) return 0;
    h->names.insert(h->names.end(), entries.begin(), entries.end());
    const auto handle = reinterpret_cast<intptr_t>(h.get());
    std::lock_guard<std::mutex> lock(gMutex);
    gHandles.emplace(handle, std::move(h));
    return handle;
  });
}

const char *VLT_File_ReadDIR(intptr_t handle) {
  return vlt::io::guardedOr(static_cast<const char *>(nullptr), [&]() -> const char * {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gHandles.find(handle);
    if (it == gHandles.end()) return nullptr;
    DirectoryHandle &h = *it->second;
    return h.next < h.names.size() ? h.names[h.next++].c_str() : nullptr;
  });
}

void VLT_File_CloseDIR(intptr_t handle) {
  vlt::io::guardedVoid([&] {
    std::lock_guard<std::mutex> lock(gMutex);
    gHandles.erase(handle);
  });
}

}  // extern "C"
