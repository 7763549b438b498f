/*
 * Checks how the log level gets from text to the running configuration. The first test hands
 * strings straight to parseConfigLogLevel; the others write or leave out the configuration file
 * under a MachineProfile and ask getConfig for the result. The profile and the file must be in
 * place before the first getConfig call, because the contents are read once and then kept.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OMKConfig.h"
#include "machine_profile.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

TEST(ConfigText, LogLevelRules) {
  // Exactly one read long, so text put behind it starts the second read. With six characters cut
  // off, 505 remain and the first read ends after "LogLev", so neither read holds the whole key.
  const std::string longFill(511, 'x');
  const struct {
    const char *name;
    std::string text;
    // -1 is the answer when no line sets a level, and also for a literal -1. A value that is there
    // but has no number, even blanks alone, gives 0.
    int32_t level;
  } kCases[] = {
      {"plain", "LogLevel=3\n", 3},
      {"no final newline", "LogLevel=5", 5},
      {"comment line", "#LogLevel=5\n", -1},
      {"comment anywhere", "LogLevel=3 # most\n", -1},
      {"blanks round the key and value", " LogLevel = 2\n", 2},
      {"key and equals only", "LogLevel=\n", -1},
      {"key without equals", "LogLevel 3\n", -1},
      {"blank value", "LogLevel=  \n", 0},
      {"no number", "LogLevel=high\n", 0},
      {"value after the first equals sign", "LogLevel=2=3\n", 2},
      {"negative", "LogLevel=-1\n", -1},
      {"later line wins", "LogLevel=2\nLogLevel=4\n", 4},
      {"empty value does not undo", "LogLevel=2\nLogLevel=\n", 2},
      {"case-sensitive key", "loglevel=3\n", -1},
      {"other keys", "LogDir=C:\\log\nLevel=3\n", -1},
      {"CR LF line ends", "LogLevel=3\r\n", 3},
      {"CR LF with no value", "LogLevel=\r\n", -1},
      {"comment after the key", "LogLevel=4\n# LogLevel=5\n", 4},
      // Reads are 511 characters: the rest of a long line is read on its own.
      {"long line, key in its second read", longFill + "LogLevel=4\n", 4},
      {"long line, comment only in the first read", "#" + longFill.substr(1) + "LogLevel=4\n", 4},
      {"long line, key cut between reads", longFill.substr(6) + "LogLevel=4\n", -1},
      {"key found, equals sign before its end", std::string("=3 LogLevel\n"), -1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseConfigLogLevel(c.text), c.level);
  }
}

// Writes ommica.cfg into the private folder of the default (6.1) profile.
void writeConfiguration(const omk::test::MachineProfile &, const std::string &content) {
  std::string host;
  // A failed ASSERT leaves this helper only; the calling test runs on.
  ASSERT_TRUE(platform::hostPath("C:\\Users\\kim\\AppData\\LocalLow\\Brennic\\.brennic\\config", host));
  std::filesystem::create_directories(host);
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // getConfig can read it. A second call replaces the old contents.
  std::ofstream(host + "/ommica.cfg") << content;
}

TEST(Config, ReadsTheFileOfThePrivateFolderOnce) {
  omk::test::MachineProfile machine;
  writeConfiguration(machine, "# written by a test\nLogDir=C:\\x\n  LogLevel = 3\n");
  OMKConfig *config = getConfig();
  EXPECT_EQ(config->logLevel, 3);
  EXPECT_EQ(config->privatePath, "C:\\Users\\kim\\AppData\\LocalLow\\Brennic\\.brennic");

  // A different level from the first file, so that a second read would show up as 1.
  writeConfiguration(machine, "LogLevel=1\n");
  EXPECT_EQ(getConfig(), config);
  EXPECT_EQ(getConfig()->logLevel, 3);
}

// A missing file leaves logging off. Only the process that makes the machine profile says so, once:
// every later run on that profile stays quiet.
TEST(Config, MissingFileIsNotedOnlyWhenTheProfileIsMade) {
  omk::test::MachineProfile machine;  // an existing profile
  testing::internal::CaptureStderr();
  EXPECT_EQ(getConfig()->logLevel, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The emulated machine's profile made on first use: the Linux edition's alone.
#ifndef _WIN32
TEST(Config, AFreshProfileNotesTheMissingFileOnce) {
  omk::test::MachineProfile machine;
  // A folder of its own below the machine's home, so the profile there has yet to be made. Both
  // variables must be set before reloadProfile picks them up.
  ASSERT_EQ(setenv("OMMICA_HOME", (machine.home() + "/fresh").c_str(), 1), 0);
  ASSERT_EQ(setenv("UserProfile", "C:\\Users\\kim", 1), 0);
  platform::reloadProfile();
  testing::internal::CaptureStderr();
  EXPECT_EQ(getConfig()->logLevel, -1);
  // The second call must add nothing: the expected text holds the note once.
  getConfig();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Ommica conf file open failed"
            "[C:\\Users\\kim\\AppData\\LocalLow\\Brennic\\.brennic\\config\\ommica.cfg]\n");
}
#endif

TEST(Config, FileWithoutLogLevelLeavesLoggingOff) {
  omk::test::MachineProfile machine;
  writeConfiguration(machine, "# nothing to see\nLogDir=C:\\log\n");
  EXPECT_EQ(getConfig()->logLevel, -1);
}

}  // namespace
