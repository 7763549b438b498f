// Each caller's own record takes the codes of its own operations only, whichever thread runs
// them, while the process-wide record keeps taking every code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "OMKCallerError.h"
#include "OMKErrorState.h"
#include "OMKICoreError.h"

namespace {

struct Read {
  int code = -1;
  std::string message, codes;
};

Read read(OMKCallerError &record) {
  Read r;
  char *message = nullptr, *codes = nullptr;
  record.getLastErrorCode(&r.code);
  record.getLastErrorMessage(&message);
  record.getDetailErrorCode(&codes);
  r.message = message;
  r.codes = codes;
  std::free(message);
  std::free(codes);
  return r;
}

TEST(CallerError, KeepsOnlyTheCodesRecordedWhileEntered) {
  OMKCallerError first, second;
  EXPECT_EQ(read(first).code, 0);
  EXPECT_EQ(read(first).message, "");
  EXPECT_EQ(read(first).codes, "");

  // Two callers on two threads at once, each entered on its own thread.
  std::thread a([&] {
    first.enter();
    setError(getErrorState(), 450209);
    first.leave();
  });
  std::thread b([&] {
    second.enter();
    setError(getErrorState(), 2104);
    setError(getErrorState(), 450108, "the relay is down");
    second.leave();
  });
  a.join();
  b.join();
  // Recorded after leaving: neither takes it.
  setError(getErrorState(), 450001);

  const Read one = read(first), two = read(second);
  EXPECT_EQ(one.code, 450209);
  EXPECT_EQ(one.message, errorMessageOf(450209));
  EXPECT_EQ(one.codes, "450209\n");
  EXPECT_EQ(two.code, 450108);
  EXPECT_EQ(two.message, "the relay is down");
  EXPECT_EQ(two.codes, "2104\n450108\n");

  // The shared record took all of them.
  OMKICoreError shared;
  int last = 0;
  shared.getLastErrorCode(&last);
  EXPECT_EQ(last, 450001);
}

TEST(CallerError, NestedCallersRestoreTheOuterOne) {
  OMKCallerError outer;
  outer.enter();
  {
    OMKCallerError inner;
    inner.enter();
    setError(getErrorState(), 450203);
    inner.leave();
    EXPECT_EQ(read(inner).codes, "450203\n");
    setError(getErrorState(), 450204);
    // Destroyed while still entered, it hands the thread back as well.
    inner.enter();
  }
  setError(getErrorState(), 450205);
  outer.leave();
  EXPECT_EQ(read(outer).codes, "450204\n450205\n");
}

}  // namespace
