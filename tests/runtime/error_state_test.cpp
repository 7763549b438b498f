#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "OMKErrorState.h"
#include "OMKICoreError.h"

namespace {

// Reads a text getter the way a plug-in does: the copy must exist even when empty.
template <typename Getter>
std::string textOf(OMKICoreError &reader, Getter getter) {
  char *text = nullptr;
  EXPECT_EQ((reader.*getter)(&text), 0);
  EXPECT_NE(text, nullptr);
  std::string copy = text != nullptr ? text : "<null>";
  std::free(text);
  return copy;
}

TEST(ErrorMessage, FollowsTheCodeGroups) {
  const struct {
    int code;
    const char *text;
  } kCases[] = {
      {449900, "KIX Error"},  // toolkit codes pass through
      {-5, "KIX Error"},
      {2001, "KIX Error"},
      {INT_MIN, "KIX Error"},
      {449901, "Undefined Error"},  // group 0, no entry
      {449999, "Undefined Error"},
      {450000, "Undefined Error"},
      {450106, "Undefined Error"},  // recorded by the upload, no entry
      {450808, "Undefined Error"},
      {451199, "Undefined Error"},
      {451200, "Undefined Error"},  // past the last group
      {451250, "Undefined Error"},
      {INT_MAX, "Undefined Error"},
      {450001, "Invalid input parameter"},
      {450107, "Fail copy from resource file"},
      {450908, "Fail to copy file"},
      {451002, "Fail to stat file"},
      {451102, "Fail to make directory"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(errorMessageOf(c.code), c.text);
  }
}

TEST(ErrorState, StartsEmpty) {
  OMKICoreError reader;
  int code = -1;
  EXPECT_EQ(reader.getLastErrorCode(&code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(textOf(reader, &OMKICoreError::getLastErrorMessage), "");
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorCode), "");
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorMessage), "");
}

TEST(ErrorState, KeepsTheChainAndResetKeepsTheCodes) {
  OMKErrorState *state = getErrorState();
  EXPECT_EQ(setError(state, 450601), 0);
  EXPECT_EQ(setError(state, 450603), 0);

  OMKICoreError reader;
  int code = 0;
  reader.getLastErrorCode(&code);
  EXPECT_EQ(code, 450603);
  EXPECT_EQ(textOf(reader, &OMKICoreError::getLastErrorMessage), "Fail to initialize");
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorCode), "450601\n450603\n");
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorMessage),
            "Fail to set certificate der\nFail to initialize\n");

  // A second handle sees the same record, and a reset through it shows through the first.
  OMKICoreError other;
  EXPECT_EQ(other.resetError(), 0);
  reader.getLastErrorCode(&code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(textOf(reader, &OMKICoreError::getLastErrorMessage), "");
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorMessage), "");
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorCode), "450601\n450603\n");

  setError(state, -5);
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorCode), "450601\n450603\n-5\n");
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorMessage), "KIX Error\n");
}

TEST(ErrorState, RecordsAServerTextAsACopy) {
  char text[] = "ticket expired";
  setError(getErrorState(), 7001, text);
  std::memset(text, 'x', std::strlen(text));
  setError(getErrorState(), 7002, nullptr);

  OMKICoreError reader;
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorMessage), "ticket expired\n\n");
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorCode), "7001\n7002\n");
}

// A process lives for days: the histories keep the most recent lines only, and stay whole lines.
TEST(ErrorState, KeepsTheMostRecentThousandCodes) {
  OMKErrorState *state = getErrorState();
  for (int code = 1; code <= 1001; ++code) setError(state, code);

  OMKICoreError reader;
  const std::string codes = textOf(reader, &OMKICoreError::getDetailErrorCode);
  std::string expected;
  for (int code = 2; code <= 1001; ++code) expected += std::to_string(code) + "\n";
  EXPECT_EQ(codes, expected);
  const std::string messages = textOf(reader, &OMKICoreError::getDetailErrorMessage);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1000);

  // After a reset the texts start again while the codes keep their window.
  reader.resetError();
  setError(state, 450601);
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorMessage), "Fail to set certificate der\n");
  EXPECT_EQ(textOf(reader, &OMKICoreError::getDetailErrorCode), expected.substr(expected.find('\n') + 1) + "450601\n");
}

}  // namespace
