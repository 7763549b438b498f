#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "machine_profile.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.drive('E', "removable").slot('F');
    c = machine.hostFolder('C');
    fs::create_directories(c + "/NPKI/yessign/USER");
    fs::create_directories(c + "/Dir");
    fs::create_directories(c + "/dir");
    npki = machine.makeFolder("npki_link");
    yessign = machine.makeFolder("yessign_link");
    fs::create_directories(npki + "/KICA");
    machine.link("C:\\Users\\kim\\AppData\\LocalLow\\NPKI", npki)
        .link("c:/users/kim/appdata/locallow/npki/yessign", yessign);
  }

  omk::test::MachineProfile machine;
  std::string c, npki, yessign;
};

TEST_F(PathsTest, TranslatesDrivePaths) {
  const std::string e = machine.hostFolder('E');
  const struct {
    const char *windows;
    std::string host;
  } rows[] = {
      {"C:\\", c},
      {"C:", c},
      {"c:/", c},
      {"E:\\NPKI", e + "/NPKI"},
      // Existing components match without regard to case; missing ones keep their spelling.
      {"C:\\npki\\YESSIGN\\User\\signCert.der", c + "/NPKI/yessign/USER/signCert.der"},
      {"C:\\Windows\\System32", c + "/Windows/System32"},
      // Both separators, doubled separators, "." and a trailing separator.
      {"C:/NPKI//yessign\\\\USER/", c + "/NPKI/yessign/USER"},
      {"C:\\.\\NPKI\\.\\yessign", c + "/NPKI/yessign"},
      // ".." never climbs above the drive root.
      {"C:\\..\\..\\NPKI", c + "/NPKI"},
      {"C:\\NPKI\\..\\..\\..\\etc\\passwd", c + "/etc/passwd"},
      {"C:\\NPKI\\yessign\\..\\USER", c + "/NPKI/USER"},
      // The exact name wins; otherwise the least matching entry in byte order.
      {"C:\\dir", c + "/dir"},
      {"C:\\Dir", c + "/Dir"},
      {"C:\\DIR", c + "/Dir"},
      // The longest [links] prefix wins, matched without regard to case.
      {"C:\\Users\\kim\\AppData\\LocalLow\\NPKI", npki},
      {"C:\\USERS\\Kim\\appdata\\LocalLow\\npki\\kica\\USER", npki + "/KICA/USER"},
      {"C:\\Users\\kim\\AppData\\LocalLow\\NPKI\\yessign\\USER", yessign + "/USER"},
      // ".." is resolved before the link is chosen: leaving the link's folder leaves the link.
      {"C:\\Users\\kim\\AppData\\LocalLow\\NPKI\\..\\Other", c + "/Users/kim/AppData/LocalLow/Other"},
      {"C:\\Users\\kim\\AppData\\LocalLow\\NPKI\\yessign\\..\\x", npki + "/x"},
      // A path that starts with a backslash is on the system drive.
      {"\\NPKI\\yessign", c + "/NPKI/yessign"},
      // Host paths pass through.
      {"/tmp/some/where", "/tmp/some/where"},
      // ... with the separators the core appends taken as separators.
      {"/tmp/dist\\config\\ommica.cfg", "/tmp/dist/config/ommica.cfg"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.windows);
    std::string out;
    ASSERT_TRUE(platform::hostPath(row.windows, out));
    EXPECT_EQ(out, row.host);
  }
}

TEST_F(PathsTest, RefusesPathsWithoutAHostFolder) {
  for (const char *path : {"Q:\\x", "F:\\NPKI", "F:", "", "\\\\server\\share\\x"}) {
    SCOPED_TRACE(path);
    std::string out = "unchanged";
    EXPECT_FALSE(platform::hostPath(path, out));
    EXPECT_EQ(out, "unchanged");
  }
  std::string out;
  EXPECT_FALSE(platform::hostPath(std::string_view("C:\\a\0b", 6), out)) << "an embedded NUL";
}

TEST_F(PathsTest, RelativePathsStartAtTheCurrentFolder) {
  const std::string work = machine.makeFolder("work");
  fs::create_directories(work + "/Sub");
  const fs::path before = fs::current_path();
  fs::current_path(work);
  std::string here = fs::current_path().string();  // as the host spells it
  std::string out;
  EXPECT_TRUE(platform::hostPath("sub\\file.txt", out));
  EXPECT_EQ(out, here + "/Sub/file.txt");
  EXPECT_TRUE(platform::hostPath("..\\work\\.\\x", out));
  EXPECT_EQ(out, here + "/x");
  fs::current_path(before);
}

}  // namespace
