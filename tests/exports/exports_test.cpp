// Each shared deliverable loads alone, with every name it needs found, and its dynamic symbol
// table holds exactly the names of its committed list.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

std::string libraryPath(const std::string &name) { return std::string(OMK_LIBRARY_DIR) + "/lib" + name + ".so"; }

// The defined names of the dynamic symbol table, demangled, as binutils' nm reads them. Names the
// toolchain adds on its own (sanitizer bookkeeping, the linker's section bounds) are no interface.
std::set<std::string> exportedNames(const std::string &path) {
  std::set<std::string> names;
  FILE *pipe = ::popen(("nm -D --defined-only -C --format=just-symbols '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return names;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    const bool toolchain = line.starts_with("__asan") || line.starts_with("__odr_asan") ||
                           line.starts_with("__ubsan") || line.starts_with("__sanitizer") ||
                           line == "_init" || line == "_fini" || line == "_edata" || line == "_end" ||
                           line == "__bss_start";
    if (!toolchain && !line.empty()) names.insert(line);
    line.clear();
  }
  EXPECT_EQ(::pclose(pipe), 0) << "nm failed on " << path;
  return names;
}

std::set<std::string> committedList(const std::string &name) {
  std::set<std::string> names;
  std::ifstream in(std::string(OMK_EXPORT_LISTS) + "/" + name + ".exports");
  EXPECT_TRUE(in) << "no list for " << name;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') names.insert(line);
  }
  return names;
}

class SharedLibrary : public testing::TestWithParam<const char *> {};

TEST_P(SharedLibrary, LoadsAlone) {
  // RTLD_NOW: every name the library needs must be found now, in the libraries it names itself.
  void *handle = ::dlopen(libraryPath(GetParam()).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  EXPECT_EQ(::dlclose(handle), 0);
}

TEST_P(SharedLibrary, ExportsExactlyItsInterface) {
  const std::set<std::string> exported = exportedNames(libraryPath(GetParam()));
  const std::set<std::string> listed = committedList(GetParam());
  ASSERT_FALSE(exported.empty());
  for (const std::string &name : exported) EXPECT_TRUE(listed.contains(name)) << "exported, not listed: " << name;
  for (const std::string &name : listed) EXPECT_TRUE(exported.contains(name)) << "listed, not exported: " << name;
}

INSTANTIATE_TEST_SUITE_P(Deliverables, SharedLibrary,
                         testing::Values("omkplatform", "OMKCore", "VortaAcIO", "VortaAcPKI", "VortaAcCrypto", "VortaAcSSL"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
