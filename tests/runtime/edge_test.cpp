/*
 * Runs omkEdge and omkEdgeOr around bodies that throw or return, and checks the answer, the
 * recorded codes and the log lines. A throw is first turned into a general code, 450002 for
 * std::bad_alloc and 450008 for the rest, and then into the method's own code if it has one. The
 * error state is shared by the whole process, so the tests clear what they compare. The last test
 * makes allocations fail while an error is recorded and logged.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "OMKEdge.h"
#include "OMKErrorState.h"
#include "OMKLogger.h"
#include "failing_alloc.h"
#include "log_lines.h"
#include "machine_profile.h"

namespace {

const std::string kPrivate = "C:\\Users\\kim\\AppData\\LocalLow\\Brennic\\.brennic";

// Whatever the body throws leaves the edge as the method's code, recorded innermost first and
// logged from the method.
TEST(Edge, EscapesBecomeRecordedCodes) {
  const struct {
    const char *name;
    void (*raise)();
    // The method's own code; 0 means it has none, and the general code becomes the answer.
    int failure;
    int answer;
    const char *codes;
    std::vector<std::string> lines;
  } kCases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, 450503, 450503, "450002\n450503\n",
       {"[450002][Fail to allocate memory]", "[450503][Fail to get certificate list]"}},
      {"out of memory, no own code", [] { throw std::bad_alloc(); }, 0, 450002, "450002\n",
       {"[450002][Fail to allocate memory]"}},
      {"standard exception", [] { throw std::runtime_error("broken"); }, 450603, 450603, "450008\n450603\n",
       {"[450008][Unexpected failure]", "[450603][Fail to initialize]"}},
      {"anything thrown", [] { throw 42; }, 0, 450008, "450008\n", {"[450008][Unexpected failure]"}},
  };
  omk::test::MachineProfile machine;
  omk::test::configureLog(kPrivate, "LogLevel=1\n");
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one profile and so one growing log; this count marks where the lines of the
    // current case begin.
    const size_t linesBefore = omk::test::loggedLines(kPrivate).size();
    // The text and its line count describe the same history and are cleared together so that they
    // agree.
    getErrorState()->codeHistory.clear();
    getErrorState()->codeLines = 0;

    // At level 1 the trace's own Start and End lines stay out of the log, which leaves just the
    // edge's errors to compare.
    MethodTrace trace(__FILE__, "OMKICertificateService::getCertificateList", __LINE__);
    // Must stay directly above the omkEdge call: the log lines carry the line of that call, not
    // the one where the trace was made.
    const int line = __LINE__ + 1;
    const int answer = omkEdge(trace, c.failure, [&]() -> int {
      c.raise();
      return 0;
    });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(getErrorState()->codeHistory, c.codes);
    std::vector<std::string> expected;
    for (const std::string &words : c.lines) {
      expected.push_back("[ERROR][edge_test.cpp][" + std::to_string(line) +
                         "][OMKICertificateService::getCertificateList] " + words);
    }
    const std::vector<std::string> lines = omk::test::loggedLines(kPrivate);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(linesBefore), lines.end()), expected);
  }
}

TEST(Edge, ResultsPassThrough) {
  getErrorState()->codeHistory.clear();
  getErrorState()->codeLines = 0;
  EXPECT_EQ(omkEdge("OMKUtil::makeHashCode", 450105, [] { return 7; }), 7);
  EXPECT_EQ(omkEdgeOr("OMKUtil::getPrivatePath", 0, std::string("failed"), [] { return std::string("C:\\x"); }),
            "C:\\x");
  // A string cannot carry an error code, so the caller supplies the value to return on failure.
  // The code 450002 is still recorded, and it is the only one the three calls leave.
  EXPECT_EQ(omkEdgeOr("OMKUtil::getPrivatePath", 0, std::string("failed"),
                      []() -> std::string { throw std::bad_alloc(); }),
            "failed");
  EXPECT_EQ(getErrorState()->codeHistory, "450002\n");
}

// Recording and logging are what the edges fall back on, and the trace logs from destructors:
// neither may throw when memory runs out, at any of their allocations.
TEST(Edge, RecordingAndLoggingSurviveAllocationFailures) {
  omk::test::MachineProfile machine;
  omk::test::configureLog(kPrivate, "LogLevel=5\n");
  // Opens the log file beforehand, so the sweep meets the allocations of recording and logging
  // rather than those of opening.
  logMessage(__FILE__, "warm", __LINE__, OMK_LOG_ERROR, "%s", "the log file is open");
  int reached = 0;
  omk::test::sweepAllocationFailures(
      nullptr,
      [] {
        // Made inside the swept body, so that its constructor and destructor run under failing
        // allocations too.
        MethodTrace trace(__FILE__, "OMKUtil::makeHashCode", __LINE__);
        setError(getErrorState(), 450105);
        trace.log(OMK_LOG_ERROR, "[%d][%s]", 450105, "Fail to make hashcode");
        return 0;
      },
      200,
      [&](int, bool wasReached) {
        reached += wasReached;
        // The last code must be kept even when there is no memory for the history text. Setting it
        // back to 0 stops the next round from passing on a leftover.
        EXPECT_EQ(getErrorState()->lastCode, 450105);
        getErrorState()->lastCode = 0;
      });
  // A sweep that reached no allocation would prove nothing.
  EXPECT_GT(reached, 0);
}

}  // namespace
