// The line each failure of the file-system layer writes into the log: its level, its form and its
// words, which differ from the recorded text in places.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "OMKFileSystem.h"
#include "OMKFileWrapper.h"
#include "log_lines.h"
#include "machine_profile.h"

namespace fs = std::filesystem;

namespace {

const std::string kPrivate = "C:\\Users\\kim\\AppData\\LocalLow\\Brennic\\.brennic";

// The source line of a logged line is the code's own business: "[ERROR][f.cpp][120][m] t" reads
// "[ERROR][f.cpp][#][m] t".
std::vector<std::string> linesSince(size_t count) {
  // Anchored at the line start and capturing level and file name, so only the third bracket is
  // replaced. A code further on, as in "[copy] [450904]", keeps its digits.
  static const std::regex kLine(R"(^(\[[A-Z]+\]\[[^\]]+\])\[\d+\])");
  std::vector<std::string> lines = omk::test::loggedLines(kPrivate);
  // Drops the lines that were there before the case ran. The min keeps the erase within the vector
  // if the log holds fewer lines than were counted.
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())));
  for (std::string &line : lines) line = std::regex_replace(line, kLine, "$1[#]");
  return lines;
}

TEST(FailureLines, LevelFormAndWords) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const std::string e = machine.hostFolder('E');
  // The .svn folder makes copying config fail half-way, which logs two lines: 450907 from copy,
  // then 450908 from copyDirectory.
  fs::create_directories(e + "/src/config/.svn");
  // Serves two cases: as a source that can be opened but not read, and as a folder that cannot be
  // removed because sub is in it.
  fs::create_directories(e + "/folder/sub");
  fs::create_directories(e + "/dst");
  // INFO and above: the Start and End lines stay out.
  omk::test::configureLog(kPrivate, "LogLevel=2\n");

  // Each expected line is put together from level, prefix and rest, with "[#]" standing where
  // linesSince has replaced the number.
  const std::string fsCpp = "[OMKFileSystem.cpp][#][OMKFileSystem::";
  const std::string wrapperCpp = "[OMKFileWrapper.cpp][#][OMKFileWrapper::";
  OMKFileSystem files;
  OMKFileWrapper wrapper;
  const struct {
    const char *name;
    std::function<int()> run;
    // Checked apart from the log because the two can differ: the unreadable source returns -1 but
    // logs 450909, and the scan returns 450904 but logs no code.
    int result;
    std::vector<std::string> lines;
  } kCases[] = {
      {"scan of nothing", [&] { return OMKFileSystem().scan("E:\\nothing", 0); }, 450904,
       {"[INFO]" + fsCpp + "scan] [Fail to stat file][E:\\nothing]"}},
      {"copy of nothing", [&] { return files.copy("E:\\nothing", "E:\\dst"); }, 450904,
       {"[ERROR]" + fsCpp + "copy] [450904][Fail to stat file]"}},
      {"copy of a folder holding .svn", [&] { return files.copy("E:\\src\\config", "E:\\dst"); }, 450908,
       {"[ERROR]" + fsCpp + "copy] [450907][Invalid resource file path]",
        "[ERROR]" + fsCpp + "copyDirectory] [450908][Fail copy file]"}},
      {"copy into a missing folder", [&] { return files.copyDirectory("E:\\folder", "E:\\no\\dst"); }, 450905,
       {"[ERROR]" + fsCpp + "copyDirectory] [450905][Fail to make directory]"}},
      {"copy of a missing folder", [&] { return files.copyDirectory("E:\\nothing", "E:\\dst2"); }, 450903,
       {"[ERROR]" + fsCpp + "copyDirectory] [450903][Fail to open directory]"}},
      {"unreadable source file", [&] { return files.copyFile("E:\\folder", "E:\\copy"); }, -1,
       {"[ERROR]" + fsCpp + "copyFile] [450909][Fail to fread buffer]"}},
      {"folder not empty", [&] { return files.removeDirectory("E:\\folder"); }, 450906,
       {"[ERROR]" + fsCpp + "removeDirectory] [450906][Fail to remove directory]"}},
      {"path not valid text", [&] { return files.makeDirectory("E:\\\xff"); }, 450004,
       {"[ERROR]" + fsCpp + "makeDirectory] [450004][Fail to encode widechar]"}},
      {"empty path", [&] { return wrapper.setFileFullPath(""); }, 450001,
       {"[ERROR]" + wrapperCpp + "setFileFullPath] [450001][Invalid input parameter]"}},
      {"missing path", [&] { return wrapper.setFileFullPath("E:\\nothing/"); }, 451001,
       {"[INFO]" + wrapperCpp + "setAttribute] [Fail to stat file][E:\\nothing]",
        "[INFO]" + wrapperCpp + "setFileFullPath] Fail to set attribute"}},
      {"no system folder",
       [&] {
         // Changes the machine that all cases share, so a case placed after this one would run
         // without a system folder.
         machine.systemRoot("");
         std::string base;
         return OMKFileSystem().getBasePath(base, 101, 2);
       },
       450902, {"[ERROR]" + fsCpp + "getBasePath] [450902][Fail to get system directory]"}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    // The log grows from case to case, so the count has to be taken just before the run for the
    // comparison to see this case's lines alone.
    const size_t before = omk::test::loggedLines(kPrivate).size();
    EXPECT_EQ(c.run(), c.result);
    // Compares whole vectors: an extra line, a missing one or a different order fails the case.
    EXPECT_EQ(linesSince(before), c.lines);
  }
}

}  // namespace
