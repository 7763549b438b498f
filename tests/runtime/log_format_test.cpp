/*
 * Checks formatLogText against a table of calls and expected texts, chiefly where it departs from
 * printf: %f prints in the short stream form, %x adds 0x, and an unknown letter stays while its
 * percent sign goes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "OMKLogFormat.h"

namespace {

TEST(LogFormat, WritesItsOwnConversions) {
  // Formats that printf would reject are passed through a variable.
  const char *unknown = "%q and 100%";
  const struct {
    const char *name;
    // The arguments differ in number and type from row to row, so each row holds the whole call.
    // It runs in the loop, where SCOPED_TRACE names the row if it fails.
    std::function<std::string()> format;
    const char *expected;
  } kCases[] = {
      {"number then percent sign", [] { return formatLogText("%d%%", 5); }, "5%"},
      {"unknown letter", [=] { return formatLogText(unknown); }, "q and 100"},
      {"negative number", [] { return formatLogText("[%d][%s]", -450601, "Bin set error"); },
       "[-450601][Bin set error]"},
      {"double in the stream form", [] { return formatLogText("%f|%f|%f", 1.5, 0.1, 1e10); },
       "1.5|0.1|1e+10"},
      {"unsigned as an address", [] { return formatLogText("%x", 255u); }, "0xff"},
      {"pointer as an address",
       [] { return formatLogText("%p", reinterpret_cast<void *>(0xdeadbeefcafeULL)); },
       "0xdeadbeefcafe"},
      {"missing text", [] { return formatLogText("<%s>", static_cast<const char *>(nullptr)); },
       "<(null)>"},
      {"plain text with path", [] { return formatLogText("[%s][%s]", "Fail to stat file", "C:\\a b"); },
       "[Fail to stat file][C:\\a b]"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.format(), c.expected);
  }
}

}  // namespace
