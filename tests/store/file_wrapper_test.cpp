/*
 * Binds paths to an OMKFileWrapper and checks the stored text and the directory flag it reads from
 * the profile's drive C. A single wrapper takes several paths in turn, so what one call leaves
 * behind is visible to the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "OMKErrorState.h"
#include "OMKFileWrapper.h"
#include "machine_profile.h"

namespace fs = std::filesystem;

namespace {

TEST(FileWrapper, BindsAPathAndItsKind) {
  omk::test::MachineProfile machine;
  fs::create_directories(machine.hostFolder('C') + "/tmp");
  std::ofstream(machine.hostFolder('C') + "/tmp/file.der") << "x";

  OMKFileWrapper wrapper;
  EXPECT_EQ(wrapper.isDirectory(), -1);
  // A trailing separator is dropped from the stored path, except in "C:\", where it belongs to the
  // root. The kind of separator is kept as given.
  const struct {
    const char *path;
    const char *stored;
    int isDirectory;
  } kCases[] = {
      {"C:/tmp/", "C:/tmp", 1},
      {"C:\\tmp", "C:\\tmp", 1},
      {"C:\\tmp\\file.der", "C:\\tmp\\file.der", 0},
      {"C:\\", "C:\\", 1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(wrapper.setFileFullPath(c.path), 0);
    EXPECT_EQ(wrapper.fullPath(), c.stored);
    EXPECT_EQ(wrapper.isDirectory(), c.isDirectory);
  }
}

TEST(FileWrapper, Failures) {
  omk::test::MachineProfile machine;
  OMKFileWrapper wrapper;
  EXPECT_EQ(wrapper.setFileFullPath(""), 450001);
  EXPECT_EQ(getErrorState()->lastMessage, "Invalid input parameter");

  ASSERT_EQ(wrapper.setFileFullPath("C:\\"), 0);
  EXPECT_EQ(wrapper.setFileFullPath("C:\\missing/"), 451001);
  // The history runs from the inner cause, 451002, to the outer code, 451001. It still starts with
  // 450001, so the successful call in between did not clear it.
  EXPECT_EQ(getErrorState()->codeHistory, "450001\n451002\n451001\n");
  EXPECT_EQ(getErrorState()->lastMessage, "Fail to set attribute");
  EXPECT_EQ(wrapper.fullPath(), "C:\\missing");
  EXPECT_EQ(wrapper.isDirectory(), 1);  // kept from the last path that existed
}

}  // namespace
