/*
 * Follows log lines from the configured level to the monthly file. The fixture makes a
 * MachineProfile, a test sets the level through configure or storeLogLevel, logs through
 * logMessage, failWith or a MethodTrace, and reads the file back with logLines. Process, thread
 * and time vary from run to run, so most comparisons go through withoutPrefix. Errors also land in
 * the shared error state, which is checked beside the file because a code is recorded even when
 * its line is not written.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "OMKConfig.h"
#include "OMKErrorState.h"
#include "OMKICoreError.h"
#include "OMKLogFile.h"
#include "OMKLogger.h"
#include "log_lines.h"
#include "machine_profile.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

// The private folder of the test's profile: below C:\Users\kim on the emulated machine, below the
// profile's own UserProfile under Wine.
std::string privateFolder() {
  const char *profile = std::getenv("UserProfile");
  return std::string(profile != nullptr && *profile != '\0' ? profile : "C:\\Users\\kim") +
         "\\AppData\\LocalLow\\Brennic\\.brennic";
}

std::string hostOf(const std::string &windowsPath) {
  std::string host;
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(platform::hostPath(windowsPath, host)) << windowsPath;
  return host;
}

std::string monthlyLog() { return omk::test::monthlyLogFile(privateFolder()); }
std::vector<std::string> logLines() { return omk::test::logFileLines(privateFolder()); }
using omk::test::withoutPrefix;

// A profile (version 6.1) whose private folder holds the given configuration.
class LogTest : public testing::Test {
 protected:
  // Call it before anything logs or asks for the configuration, which is read once.
  void configure(const std::string &content) { omk::test::configureLog(privateFolder(), content); }

  omk::test::MachineProfile machine;
};

TEST_F(LogTest, LineHasEveryPart) {
  configure("LogLevel=1\n");
  logMessage("C:\\src\\core\\certificate\\OMKICertificate.cpp", "OMKICertificate::setCertificateDer", 42,
             OMK_LOG_ERROR, "[%d][%s]", 450601, "Fail to set certificate der");
  // Must stay directly above the failWith call, whose own source line is expected in the log.
  const int helperLine = __LINE__ + 1;
  EXPECT_EQ(failWith(450105, "Fail to make hashcode", "OMKUtil::makeHashCode"), 450105);
  EXPECT_EQ(getErrorState()->lastCode, 450105);

  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  // Groups 1 and 2 are the process and the thread, 3 to 8 the date and time. Of the path given to
  // logMessage, only the file name may appear in the line.
  const std::regex kLine(
      R"(^\[(\d+)\]\[(\d+)\]\[(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\]\[ERROR\]\[OMKICertificate\.cpp\]\[42\])"
      R"(\[OMKICertificate::setCertificateDer\] \[450601\]\[Fail to set certificate der\]$)");
  // The matches point into lines[0], so that vector must outlive them.
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(lines[0], parts, kLine)) << lines[0];
  EXPECT_EQ(std::stoul(parts[1]), static_cast<unsigned long>(platform::processId()));
  EXPECT_EQ(std::stoul(parts[2]), platform::threadId());
  // Only year and month are compared, since the clock has moved on since the line was written.
  const platform::LocalTime now = platform::localTime();
  EXPECT_EQ(std::stoi(parts[3]), now.year);
  EXPECT_EQ(std::stoi(parts[4]), now.month);
  EXPECT_EQ(withoutPrefix(lines[1]), "[ERROR][logger_test.cpp][" + std::to_string(helperLine) +
                                         "][OMKUtil::makeHashCode] [450105][Fail to make hashcode]");
}

// Fixed times, so every field of the date shows its padding whatever day the test runs.
TEST(LogNames, MonthlyFileAndLinePrefix) {
  // The seventh field of the time, 0 or 999 here, shows in neither the file name nor the prefix.
  const struct {
    platform::LocalTime time;
    const char *file, *prefix;
  } kCases[] = {
      {{2010, 3, 5, 7, 8, 9, 0}, "OmmicaLog-2010-03", "[4021][77][2010-03-05 07:08:09][ERROR]"},
      {{2026, 12, 31, 23, 59, 58, 999}, "OmmicaLog-2026-12", "[4021][77][2026-12-31 23:59:58][ERROR]"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(OMKLogger::monthlyFileName(c.time), c.file);
    EXPECT_EQ(OMKLogger::linePrefix(4021, 77, c.time, OMK_LOG_ERROR), c.prefix);
  }
  // The largest unsigned 32-bit number must come out whole and not as -1.
  EXPECT_EQ(OMKLogger::linePrefix(4294967295u, 1, {2010, 3, 5, 7, 8, 9, 0}, OMK_LOG_TEST),
            "[4294967295][1][2010-03-05 07:08:09][TEST]");
}

// The source lines of the logging calls in tracedFailure, needed to build the expected texts.
struct SampleLines {
  int start, info, fatal, error;
};

// A traced method that writes a line of each kind and fails.
SampleLines tracedFailure() {
  SampleLines at{};
  // The assignment and the call share one source line so that __LINE__ is the same for both;
  // splitting them would make the expected numbers wrong. The same holds for the lines below.
  at.start = __LINE__; MethodTrace trace(__FILE__, "Sample::run", at.start);
  at.info = __LINE__; trace.log(OMK_LOG_INFO, "[%s][%s]", "Not Exist", "C:\\NPKI");
  // Its line number is not kept because none of the tested levels, 3 at most, lets it through.
  trace.log(OMK_LOG_DEBUG, "never written");
  at.fatal = __LINE__; trace.log(OMK_LOG_FATAL, "%s", "Fail to allocate memory");
  at.error = __LINE__; EXPECT_EQ(trace.fail(450601, "Bin set error"), 450601);
  return at;
}

class LogLevelTest : public LogTest, public testing::WithParamInterface<int> {};

TEST_P(LogLevelTest, WritesUpToTheConfiguredLevel) {
  configure("LogLevel=" + std::to_string(GetParam()) + "\n");
  // The trace is destroyed as this call returns, so its End line is in the file before logLines
  // reads it.
  const SampleLines at = tracedFailure();
  // The place is passed as text because the End line carries EOF instead of a number.
  const auto line = [](const char *level, const std::string &where, const char *text) {
    return std::string("[") + level + "][logger_test.cpp][" + where + "][Sample::run] " + text;
  };
  const std::string start = line("TRACE", std::to_string(at.start), "Start");
  const std::string info = line("INFO", std::to_string(at.info), "[Not Exist][C:\\NPKI]");
  const std::string fatal = line("FATAL", std::to_string(at.fatal), "Fail to allocate memory");
  const std::string error = line("ERROR", std::to_string(at.error), "[450601][Bin set error]");
  const std::string end = line("TRACE", "EOF", "End");
  std::vector<std::string> expected;
  // FATAL is written even at level 0, ERROR from level 1, and TRACE and INFO are both in at 3. A
  // new value in the Levels list needs a case here, or the expected list stays empty.
  switch (GetParam()) {
    case 3: expected = {start, info, fatal, error, end}; break;
    case 1: expected = {fatal, error}; break;
    case 0: expected = {fatal}; break;
  }
  std::vector<std::string> written;
  for (const std::string &l : logLines()) written.push_back(withoutPrefix(l));
  EXPECT_EQ(written, expected);
  // Holds at level 0 as well, where the ERROR line itself is not written.
  EXPECT_EQ(getErrorState()->lastCode, 450601);
}

INSTANTIATE_TEST_SUITE_P(Levels, LogLevelTest, testing::Values(3, 1, 0));

// The parameter is the size of the log file in bytes before the line is written.
class LogSizeTest : public LogTest, public testing::WithParamInterface<uint64_t> {};

TEST_P(LogSizeTest, LargeFileIsStartedAfresh) {
  configure("LogLevel=1\n");
  // An ofstream does not make folders, so the log folder has to exist first.
  std::filesystem::create_directories(hostOf(privateFolder() + "\\log"));
  const std::string file = monthlyLog();
  { std::ofstream create(file); }
  std::filesystem::resize_file(file, GetParam());  // sparse: nothing is written

  logMessage(__FILE__, "Sample::run", 7, OMK_LOG_ERROR, "%s", "line");
  const uint64_t size = std::filesystem::file_size(file);
  // What the new line added. A file of 100000000 bytes is started again, so its whole size is the
  // line; one of 99999999 is appended to, so a final size of 100000060 would mean a line of 61
  // bytes.
  const uint64_t lineSize = size - (GetParam() >= 100000000 ? 0 : GetParam());
  if (GetParam() >= 100000000) {
    EXPECT_LT(size, 200u);
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(withoutPrefix(logLines()[0]), "[ERROR][logger_test.cpp][7][Sample::run] line");
  } else {
    EXPECT_GT(size, GetParam());
  }
  EXPECT_LT(lineSize, 200u);
}

// The smallest size that starts the file again and the largest that is still appended to.
INSTANTIATE_TEST_SUITE_P(Sizes, LogSizeTest, testing::Values(100000000u, 99999999u));

TEST_F(LogTest, ErrorLevelSwitchOpensTheLogAtTheFirstError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(getConfig()->logLevel, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // a profile made before: nothing to note
  // Logging is still off, so this line must be missing from the file read below, which holds one
  // line.
  logMessage(__FILE__, "Sample::run", 1, OMK_LOG_ERROR, "%s", "before the switch");

  // The private folder is made one level deep, below a parent that exists.
  std::filesystem::create_directories(hostOf(privateFolder().substr(0, privateFolder().rfind('\\'))));
  ASSERT_FALSE(std::filesystem::exists(hostOf(privateFolder())));
  // Changes the level of the live configuration, with no file involved; the log is opened by the
  // next line that passes the level.
  storeLogLevel(*getConfig(), OMK_LOG_ERROR);
  EXPECT_EQ(getConfig()->logLevel, 1);
  logMessage(__FILE__, "Sample::run", 2, OMK_LOG_TRACE, "%s", "not at level 1");
  failWith(450901, "Fail to scan directory", "Sample::run");

  std::vector<std::string> written;
  for (const std::string &l : logLines()) written.push_back(withoutPrefix(l));
  ASSERT_EQ(written.size(), 1u);
  // These 25 characters end with the bracket that opens the line number, which is left out of the
  // comparison.
  EXPECT_EQ(written[0].substr(0, 25), "[ERROR][logger_test.cpp][");
  EXPECT_NE(written[0].find("[Sample::run] [450901][Fail to scan directory]"), std::string::npos);
  EXPECT_EQ(getErrorState()->codeHistory, "450901\n");
}

TEST_F(LogTest, UnwritableLogRecordsWhyAndLosesTheLine) {
  testing::internal::CaptureStderr();
  storeLogLevel(*getConfig(), OMK_LOG_ERROR);
  testing::internal::GetCapturedStderr();
  // No folder above the private folder: it cannot be made one level deep.
  EXPECT_EQ(failWith(450901, "Fail to scan directory", "Sample::run"), 450901);
  // A starts-with check. The caller's error comes first, then the folder that could not be made
  // (451102), then 451101. The last code is therefore no longer the caller's, although failWith
  // still returned 450901.
  EXPECT_EQ(getErrorState()->codeHistory.rfind("450901\n451102\n451101\n", 0), 0u)
      << getErrorState()->codeHistory;
  EXPECT_EQ(getErrorState()->lastCode, 451101);
  EXPECT_FALSE(std::filesystem::exists(hostOf(privateFolder())));
}

// The hosts call the core from several threads: two threads that record and log at once leave
// whole lines in the log and in the error record (scripts/tsan.sh runs this under ThreadSanitizer).
TEST_F(LogTest, TwoThreadsRecordAndLogAtOnce) {
  configure("LogLevel=3\n");
  constexpr int kRounds = 600;  // two threads record more codes than the record keeps
  const auto work = [](int base) {
    OMKICoreError reader;
    for (int i = 0; i < kRounds; ++i) {
      MethodTrace trace(__FILE__, "Sample::run", __LINE__);
      // The bases give 450100 to 450199 in one thread and 450700 to 450799 in the other, so a code
      // mixed from two writes would show in the checks below.
      trace.fail(base + i % 100, "Fail in a thread");
      char *codes = nullptr;
      reader.getDetailErrorCode(&codes);
      std::free(codes);
      // A reset clears the messages but keeps the code history, so the final count is not
      // disturbed.
      if (i % 50 == 0) reader.resetError();
    }
  };
  std::thread first(work, 450100), second(work, 450700);
  // Both threads must have ended before the file and the error state are read.
  first.join();
  second.join();

  const std::vector<std::string> lines = logLines();
  // Each round writes Start, the error and End: 2 * 600 * 3 = 3600 lines.
  EXPECT_EQ(lines.size(), 2u * kRounds * 3);
  const std::regex kLine(R"(^\[\d+\]\[\d+\]\[[-0-9 :]{19}\]\[(TRACE|ERROR)\]\[logger_test\.cpp\]\[(\d+|EOF)\])"
                         R"(\[Sample::run\] (Start|End|\[45[01]\d\d\d\]\[Fail in a thread\])$)");
  for (const std::string &line : lines) EXPECT_TRUE(std::regex_match(line, kLine)) << line;

  OMKErrorState *state = getErrorState();
  std::istringstream codes(state->codeHistory);
  int count = 0;
  for (std::string code; std::getline(codes, code); ++count) {
    EXPECT_TRUE(code.size() == 6 && (code.rfind("4501", 0) == 0 || code.rfind("4507", 0) == 0)) << code;
  }
  // 1200 codes were recorded, so the history must be full and cut to its limit.
  EXPECT_EQ(count, static_cast<int>(OMKErrorState::kHistoryLines));
}

}  // namespace
