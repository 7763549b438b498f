/*
 * Checks that ansiToWide() and wideToAnsi(), with UTF-8 as the narrow encoding, carry well-formed
 * text both ways unchanged and refuse malformed text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text.h"

namespace {

TEST(TextTest, Utf8ToUtf16) {
  // The rows cover sequences of one to four bytes. The embedded NUL needs explicit lengths, as a
  // plain literal would end there.
  const struct {
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"", u""},
      {"A", u"A"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xC3\xA9", u"\u00E9"},
      {"\xED\x95\x9C\xEA\xB8\x80", u"\uD55C\uAE00"},  // two Hangul syllables
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.utf8);
    std::u16string wide;
    ASSERT_TRUE(platform::ansiToWide(row.utf8, wide));
    EXPECT_EQ(wide, row.utf16);
    std::string back;
    ASSERT_TRUE(platform::wideToAnsi(wide, back));
    EXPECT_EQ(back, row.utf8);
  }
}

TEST(TextTest, MalformedInputFails) {
  for (std::string_view bad : {
           "\x80",              // continuation byte alone
           "\xC3",              // truncated
           "a\xC3(",            // bad continuation
           "\xC0\x80",          // overlong NUL
           "\xE0\x80\x80",      // overlong
           "\xF0\x80\x80\x80",  // overlong
           "\xED\xA0\x80",      // a surrogate code point
           "\xF4\x90\x80\x80",  // past U+10FFFF
           "\xFF",
       }) {
    SCOPED_TRACE(testing::PrintToString(bad));
    // Preset so that the check below proves a failure clears the output.
    std::u16string wide = u"old";
    EXPECT_FALSE(platform::ansiToWide(bad, wide));
    EXPECT_TRUE(wide.empty());
  }
  // A surrogate is valid only as a high one followed directly by a low one. These are a lone high,
  // a lone low, a high before a letter, and a pair in reverse order.
  for (const std::u16string &bad : {std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00'),
                                   std::u16string(u"\xD83D" "a"), std::u16string(u"a\xDE00\xD83D")}) {
    std::string narrow = "old";
    EXPECT_FALSE(platform::wideToAnsi(bad, narrow));
    EXPECT_TRUE(narrow.empty());
  }
}

}  // namespace
