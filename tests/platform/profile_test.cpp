/*
 * Checks what the emulated machine answers from its machine.conf: defaults on first use, fallbacks
 * for absent or malformed keys, folders, environment, clock, process numbers and integrity level.
 * Most tests set up a MachineProfile, change a setting through it or by writing the file, and
 * compare what the platform functions then report. The loaded profile is shared by the whole
 * process, so a test that rewrites the file or moves the folder by hand has to call
 * platform::reloadProfile() before asking again.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <ctime>

#include "machine_profile.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as one string. A file that cannot be opened gives an empty string, so a
// missing machine.conf shows up as failed comparisons, not as an exception.
std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The expected default user: the password entry of the effective user id comes first, and USER is
// asked only when that id has no entry.
std::string loginName() {
  const passwd *pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : std::getenv("USER");
}

// First use without a profile: the folder is made under $HOME (a temporary one here) with a
// machine.conf that spells out every default, and the machine answers from it.
TEST(ProfileTest, FirstUseWritesTheDefaults) {
  omk::test::MachineProfile scratch;  // only for its temporary folder and the saved environment
  const std::string home = scratch.makeFolder("home");
  const char *oldHome = std::getenv("HOME");
  // Copied now, because the setenv() below may invalidate the pointer getenv() returned.
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("OMMICA_HOME");
  // Both variables must be in place before this call. OMMICA_HOME outranks HOME, so it has to be
  // gone for the folder under HOME to be chosen.
  platform::reloadProfile();

  const std::string folder = home + "/.ommica";
  EXPECT_EQ(platform::profileFolder(), folder);
  const std::string conf = readFile(folder + "/machine.conf");
  const std::string user = loginName();
  // The line breaks and trailing spaces anchor each fragment: for a user kim, "\nuser = kim "
  // matches neither another key ending in user nor a longer name such as kimber. The space also
  // leaves room for more text on the same line.
  for (const std::string &line :
       {std::string("[windows]\nversion = 6.1 "), "\nuser = " + user + " ", std::string("\nsystemroot = C:\\Windows "),
        std::string("[drives]\n"), "\nC = fixed, " + folder + "/drive_c\n", std::string("\nauto = yes "),
        std::string("[links]\n"), "\nC:\\Users\\" + user + "\\AppData\\LocalLow\\NPKI = " + home + "/NPKI\n"}) {
    EXPECT_NE(conf.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << conf;
  }

  EXPECT_TRUE(fs::is_directory(folder + "/drive_c"));
  EXPECT_EQ(platform::driveType("C:\\"), platform::kDriveFixed);
  EXPECT_TRUE(platform::volumeInformation("C:\\"));
  platform::OsVersion v;
  ASSERT_TRUE(platform::versionEx(v));
  EXPECT_EQ(v.major, 6u);
  EXPECT_EQ(v.minor, 1u);
  std::string out;
  // The link replaces the front of the path and the rest is appended with forward slashes, so
  // \yessign lands in $HOME/NPKI and not below drive_c.
  ASSERT_TRUE(platform::hostPath("C:\\Users\\" + user + "\\AppData\\LocalLow\\NPKI\\yessign", out));
  EXPECT_EQ(out, home + "/NPKI/yessign");

  // A second load reads the file it wrote and keeps it as it is.
  platform::reloadProfile();
  EXPECT_EQ(platform::profileFolder(), folder);
  EXPECT_EQ(readFile(folder + "/machine.conf"), conf);

  // OMMICA_HOME names the folder, created on first use as well.
  const std::string named = scratch.home() + "/named/profile";
  ::setenv("OMMICA_HOME", named.c_str(), 1);
  // HOME is still set here, so this also shows that OMMICA_HOME wins. Two folder levels, named and
  // profile, have to be made.
  platform::reloadProfile();
  EXPECT_EQ(platform::profileFolder(), named);
  EXPECT_TRUE(fs::exists(named + "/machine.conf"));
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(ProfileTest, MissingAndBadKeysTakeTheDefaults) {
  omk::test::MachineProfile machine;
  const std::string e = machine.makeFolder("usb");
  {
    // Truncating drops the earlier settings, and the inner scope closes the stream so that the
    // text is on disk before the reload reads it.
    std::ofstream conf(machine.home() + "/machine.conf", std::ios::trunc);
    // "six" is no version and a user name may not hold a backslash, so both keys fall back, to 6.1
    // and the login name. The text after the second semicolon is a comment too, and the relative
    // folder usb must resolve to the one makeFolder() returned.
    conf << "; only one drive\n[windows]\nversion = six\nuser = a\\b\n[drives]\nE = removable, usb ; relative\n";
  }
  platform::reloadProfile();

  platform::OsVersion v;
  ASSERT_TRUE(platform::version(v));
  EXPECT_EQ(v.major, 6u);
  EXPECT_EQ(v.minor, 1u);
  EXPECT_EQ(v.platformId, 2u);
  std::string dir;
  ASSERT_TRUE(platform::systemDirectory(dir));
  EXPECT_EQ(dir, "C:\\Windows\\system32");
  // The system drive is fixed at drive_c; no auto mounts, so exactly C and E.
  EXPECT_EQ(platform::logicalDrives(), (1u << 2) | (1u << 4));
  std::string host;
  ASSERT_TRUE(platform::hostPath("E:\\x", host));
  EXPECT_EQ(host, e + "/x");
  ASSERT_TRUE(platform::hostPath("C:\\x", host));
  EXPECT_EQ(host, machine.home() + "/drive_c/x");
  // No links unless written: the NPKI folder stays on drive C.
  ASSERT_TRUE(platform::environmentVariable("UserProfile", dir));
  EXPECT_EQ(dir, "C:\\Users\\" + loginName());
  ASSERT_TRUE(platform::hostPath(dir + "\\AppData\\LocalLow\\NPKI", host));
  EXPECT_EQ(host, machine.home() + "/drive_c/Users/" + loginName() + "/AppData/LocalLow/NPKI");
}

TEST(ProfileTest, VersionAndFolders) {
  const struct {
    const char *version, *systemRoot;
    uint32_t major, minor, build;
    const char *windows, *system, *programFiles, *userProfile;
  } rows[] = {
      {"6.1", "C:\\Windows", 6, 1, 0, "C:\\Windows", "C:\\Windows\\system32", "C:\\Program Files", "C:\\Users\\kim"},
      {"5.1", "D:\\WINNT\\", 5, 1, 0, "D:\\WINNT", "D:\\WINNT\\system32", "D:\\Program Files", "D:\\Users\\kim"},
      {"10.0.19045", "c:/windows", 10, 0, 19045, "C:\\windows", "C:\\windows\\system32", "C:\\Program Files",
       "C:\\Users\\kim"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.version);
    omk::test::MachineProfile machine;
    // The setters take effect at once; no reload is needed before the queries.
    machine.version(row.version).systemRoot(row.systemRoot);
    platform::OsVersion v;
    ASSERT_TRUE(platform::versionEx(v));
    EXPECT_EQ(v.major, row.major);
    EXPECT_EQ(v.minor, row.minor);
    EXPECT_EQ(v.build, row.build);
    EXPECT_EQ(v.platformId, 2u);
    std::string s;
    ASSERT_TRUE(platform::windowsDirectory(s));
    EXPECT_EQ(s, row.windows);
    ASSERT_TRUE(platform::systemDirectory(s));
    EXPECT_EQ(s, row.system);
    EXPECT_EQ(platform::programFilesDirectory(), row.programFiles);
    ASSERT_TRUE(platform::environmentVariable("USERPROFILE", s));
    EXPECT_EQ(s, row.userProfile);
    // The system drive has a medium even when [drives] does not name it.
    EXPECT_TRUE(platform::volumeInformation(std::string(1, row.windows[0]) + ":\\"));
  }

  omk::test::MachineProfile none;
  none.systemRoot("");
  // Preset so that a failing call can be seen to leave its output alone. programFilesDirectory()
  // has no status to return and gives an empty string instead.
  std::string s = "unchanged";
  EXPECT_FALSE(platform::systemDirectory(s));
  EXPECT_FALSE(platform::windowsDirectory(s));
  EXPECT_EQ(s, "unchanged");
  EXPECT_EQ(platform::programFilesDirectory(), "");
}

TEST(ProfileTest, EnvironmentNamesIgnoreCase) {
  omk::test::MachineProfile machine;
  machine.user("lee");
  ::setenv("OmkTestVar", "one", 1);
  ::setenv("CaseTwin", "mixed", 1);
  ::setenv("CASETWIN", "upper", 1);
  // An exact spelling is preferred to one that differs in case: CaseTwin and CASETWIN each find
  // their own value, while omktestvar falls back to OmkTestVar. A name containing an equals sign
  // matches nothing, even where it equals a whole environment entry.
  const struct {
    const char *name;
    bool found;
    const char *value;
  } rows[] = {
      {"OmkTestVar", true, "one"},     {"OMKTESTVAR", true, "one"},   {"omktestvar", true, "one"},
      {"CaseTwin", true, "mixed"},     {"CASETWIN", true, "upper"},   {"UserProfile", true, "C:\\Users\\lee"},
      {"userprofile", true, "C:\\Users\\lee"}, {"OmkTestMissing", false, ""}, {"", false, ""},
      {"OmkTestVar=one", false, ""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    std::string out;
    EXPECT_EQ(platform::environmentVariable(row.name, out), row.found);
    if (row.found) {
      EXPECT_EQ(out, row.value);
    }
  }
  // A UserProfile of the process environment wins over the default, in any spelling.
  machine.environmentUserProfile("E:\\Profiles\\lee");
  std::string out;
  ASSERT_TRUE(platform::environmentVariable("USERPROFILE", out));
  EXPECT_EQ(out, "E:\\Profiles\\lee");
}

TEST(ProfileTest, LocalTimeAndProcessNumbers) {
  // Reading the clock on both sides brackets the call under test, so a slow run cannot fail it;
  // the checks below add one second of slack at either end.
  const std::time_t before = std::time(nullptr);
  const platform::LocalTime t = platform::localTime();
  const std::time_t after = std::time(nullptr);
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A negative value lets mktime() work out daylight saving time itself; a fixed 0 could shift a
  // summer time by an hour.
  tm.tm_isdst = -1;
  const std::time_t back = std::mktime(&tm);
  EXPECT_GE(back, before - 1);
  EXPECT_LE(back, after + 1);
  EXPECT_GE(t.millisecond, 0);
  EXPECT_LT(t.millisecond, 1000);

  EXPECT_EQ(platform::processId(), static_cast<uint32_t>(getpid()));
  // The main thread's number is the process number; another thread has its own.
  EXPECT_EQ(platform::threadId(), platform::processId());
  uint32_t other = 0;
  // Joining before other is read makes the plain variable enough, without a lock.
  std::thread([&] { other = platform::threadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, platform::threadId());
}

}  // namespace

namespace {

// [windows] integrity decides the token's level; without it (or with a word it does not know) the
// effective user id does.
TEST(ProfileTest, IntegrityLevel) {
  omk::test::MachineProfile machine;
  // Worked out from the account running the test, so the fallback rows hold for root and for
  // ordinary users.
  const uint32_t byUser = geteuid() == 0 ? platform::kIntegrityHigh : platform::kIntegrityMedium;
  const struct {
    const char *setting;
    uint32_t level;
  } kCases[] = {{"medium", platform::kIntegrityMedium}, {"HIGH", platform::kIntegrityHigh}, {"", byUser}, {"low", byUser}};
  // HIGH shows that case is ignored. One machine serves all rows, each setting replacing the last.
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.setting);
    machine.integrity(c.setting);
    uint32_t rid = 0;
    ASSERT_TRUE(platform::processIntegrityLevel(rid));
    EXPECT_EQ(rid, c.level);
  }
}

}  // namespace
