// Modules: loading with the module's own folder searched first, exported functions, module file
// names and the version records read from module files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine_profile.h"
#include "platform/modules.h"

OMK_MODULE_VERSION(7, 0, 0x1234, 65535);

namespace fs = std::filesystem;

namespace {

using AnswerFunction = int (*)();

std::string programPath() {
  char buf[PATH_MAX];
  return ::realpath("/proc/self/exe", buf) != nullptr ? buf : "";
}

// The module and the other build of its dependency, copied together into a folder of drive C.
std::string installModule(const omk::test::MachineProfile &machine) {
  const fs::path folder = fs::path(machine.hostFolder('C')) / "Program Files" / "lib";
  fs::create_directories(folder);
  fs::copy_file(OMK_TEST_MODULE, folder / fs::path(OMK_TEST_MODULE).filename());
  fs::copy_file(OMK_TEST_DEPENDENCY_OTHER, folder / fs::path(OMK_TEST_DEPENDENCY_OTHER).filename());
  return "C:\\Program Files\\lib\\" + fs::path(OMK_TEST_MODULE).filename().string();
}

TEST(Modules, DependenciesComeFromTheModulesOwnFolder) {
  omk::test::MachineProfile machine;
  const std::string path = installModule(machine);
  platform::ModuleHandle module = platform::loadLibrary(path);
  ASSERT_NE(module, nullptr);
  auto answer = reinterpret_cast<AnswerFunction>(platform::procAddress(module, "omkTestModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 2);  // the build found through the module's search path answers 1
  EXPECT_EQ(platform::procAddress(module, "noSuchFunction"), nullptr);

  std::string name;
  ASSERT_TRUE(platform::moduleFileName(reinterpret_cast<const void *>(answer), name));
  EXPECT_EQ(name, path);
  EXPECT_TRUE(platform::freeLibrary(module));
}

// The same module in the build tree finds the first build through its search path, so the test
// above tells the two apart.
TEST(Modules, WithoutANeighbourTheUsualSearchApplies) {
  omk::test::MachineProfile machine;
  platform::ModuleHandle module = platform::loadLibrary(OMK_TEST_MODULE);
  ASSERT_NE(module, nullptr);
  auto answer = reinterpret_cast<AnswerFunction>(platform::procAddress(module, "omkTestModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 1);
  std::string name;
  ASSERT_TRUE(platform::moduleFileName(reinterpret_cast<const void *>(answer), name));
  EXPECT_EQ(name, fs::canonical(OMK_TEST_MODULE).string());  // not on a drive: the host path
  platform::freeLibrary(module);
}

TEST(Modules, LoadFailures) {
  omk::test::MachineProfile machine;
  const std::string text = machine.makeFolder("files") + "/notes.dll";
  std::ofstream(text) << "not a library";
  for (const std::string &path : {std::string("C:\\missing.dll"), text, std::string("Q:\\unmapped.dll"), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(platform::loadLibrary(path), nullptr);
  }
  EXPECT_FALSE(platform::freeLibrary(nullptr));
  EXPECT_EQ(platform::procAddress(nullptr, "omkTestModuleAnswer"), nullptr);
}

TEST(Modules, TheProgramsOwnName) {
  omk::test::MachineProfile machine;
  std::string name;
  ASSERT_TRUE(platform::moduleFileName(reinterpret_cast<const void *>(&programPath), name));
  EXPECT_EQ(name, programPath());
  EXPECT_FALSE(platform::moduleFileName(nullptr, name));
}

TEST(Modules, FileVersions) {
  omk::test::MachineProfile machine;
  const std::string folder = machine.makeFolder("files");
  const std::string text = folder + "/notes.dll";
  std::ofstream(text) << "not a library";
  // A module cut short: its headers point past the end of the file.
  const std::string truncated = folder + "/truncated.so";
  {
    std::ifstream in(OMK_TEST_MODULE, std::ios::binary);
    std::vector<char> head(4096);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(truncated, std::ios::binary).write(head.data(), in.gcount());
  }
  const struct {
    std::string path;
    int status;
    platform::FileVersion version;
  } kCases[] = {
      {OMK_TEST_MODULE, platform::kFileVersionOk, {{1, 2, 3, 0x1FF}}},
      {programPath(), platform::kFileVersionOk, {{7, 0, 0x1234, 65535}}},
      {OMK_TEST_DEPENDENCY, platform::kNoFileVersion, {}},
      {folder + "/missing.dll", platform::kNoFileVersion, {}},
      {text, platform::kNoFileVersion, {}},
      {OMK_TEST_DAMAGED_MODULE, platform::kFileVersionQueryFailed, {}},
      {truncated, platform::kFileVersionQueryFailed, {}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.path);
    platform::FileVersion v;
    EXPECT_EQ(platform::fileVersion(c.path, v), c.status);
    if (c.status == platform::kFileVersionOk) {
      EXPECT_EQ(std::vector<uint16_t>(v.parts, v.parts + 4), std::vector<uint16_t>(c.version.parts, c.version.parts + 4));
    }
  }
}

}  // namespace
