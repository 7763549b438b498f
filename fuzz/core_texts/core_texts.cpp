// Texts the core reads from files a user can edit and from certificates: the LogLevel of ommica.cfg,
// the policy and issuer tables (policy.tbl, issuer.tbl) and the expiry texts of certificates. Byte 0
// picks the reader; the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "OMKConfig.h"
#include "OMKPolicyTable.h"
#include "VortaAcIO.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// One private folder for the whole run, in a fresh machine profile.
OMKPolicyTable &table() {
  static OMKPolicyTable *t = [] {
    static std::string home = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/omk-fuzz-XXXXXX";
    if (mkdtemp(home.data()) == nullptr) std::abort();
    setenv("OMMICA_HOME", home.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(home); });
    platform::reloadProfile();
    auto *created = new OMKPolicyTable();  // lives for the run, as the store's does
    std::string host;
    if (!platform::hostPath(created->configPath(), host)) std::abort();
    std::filesystem::create_directories(host);
    return created;
  }();
  return *t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      parseConfigLogLevel(text, -1);
      break;
    case 1: {
      OMKPolicyTable &t = table();
      if (t.configPath().empty()) std::abort();
      VLT_BIN bin{static_cast<uint32_t>(text.size()), reinterpret_cast<unsigned char *>(const_cast<char *>(text.data()))};
      if (VLT_File_WriteBin((t.configPath() + "\\policy.tbl").c_str(), &bin) != 0) break;
      OMKPolicyTable::Table read;
      t.readFile("policy.tbl", read);
      for (const auto &[key, entry] : read)
        if (key.empty() || entry.name.empty()) std::abort();
      break;
    }
    default: {
      const int status = OMKPolicyTable::getValidityStatus(text.c_str(), OMKDate{2026, 12, 15});
      if (status < 0 || status > 2) std::abort();
      break;
    }
  }
  return 0;
}
