/*
 * Feeds JSON text to parseJson and checks what writeJson gives back. The parse result is an
 * optional, empty for refused text, so one table can hold accepted and refused documents side by
 * side. The other tests cover escapes in both directions, how numbers are written and the nesting
 * limit.
 */
#include <gtest/gtest.h>

#include "json.h"

namespace agent {
namespace {

TEST(Json, ReadsDocumentsAndRefusesMalformedOnes) {
  struct Case {
    const char *text;
    bool ok;
  } cases[] = {
      {R"({"method":"getMediaList","args":[1,-2.5e1,"x",true,false,null,{}]})", true},
      {" [ ] ", true},
      {"0", true},
      {"-0.5E+2", true},
      {"", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"{\"a\" 1}", false},
      {"[1] 2", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"1e999", false},  // not finite
      {"tru", false},
      {"\"a\x01\"", false},           // raw control character
      {"\"\\x\"", false},             // unknown escape
      {"\"\\ud800\"", false},         // lone high surrogate
      {"\"\\udc00\\ud800\"", false},  // pair in the wrong order
      {"\"\xc0\xaf\"", false},        // overlong UTF-8
      {"\"\xed\xa0\x80\"", false},    // encoded surrogate
      {"\"\xf4\x90\x80\x80\"", false},  // beyond U+10FFFF
      {"\"\xe2\x82\"", false},        // cut short
      {"{\"a\":1,\"a\":2}", false},   // one name twice
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseJson(c.text).has_value(), c.ok);
  }
}

TEST(Json, DecodesEscapesToUtf8AndWritesThemBack) {
  auto v = parseJson(R"(["\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t\u0001", "한국"])");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->array()[0].string(), "\xc3\xa9\xf0\x9f\x98\x80\"\\/\b\f\n\r\t\x01");
  EXPECT_EQ(v->array()[1].string(), "한국");
  EXPECT_EQ(writeJson(*v), "[\"\xc3\xa9\xf0\x9f\x98\x80\\\"\\\\/\\u0008\\u000c\\n\\r\\t\\u0001\",\"한국\"]");
  // What was written reads back as the same value.
  EXPECT_EQ(parseJson(writeJson(*v)), v);
}

TEST(Json, WritesNumbersAsScriptsReadThem) {
  EXPECT_EQ(writeJson(Json(Json::Object{{"result", Json(-450006)}})), R"({"result":-450006})");
  EXPECT_EQ(writeJson(Json(1.5)), "1.5");
  EXPECT_EQ(writeJson(Json(Json::Array{Json(), Json(true)})), "[null,true]");
}

TEST(Json, RefusesNestingBeyondTheLimit) {
  // Forty arrays, one inside the other: a limit of 32 refuses them and a limit of 40 takes them,
  // so a depth equal to the limit is still allowed.
  std::string deep(40, '[');
  deep += std::string(40, ']');
  EXPECT_FALSE(parseJson(deep, 32));
  EXPECT_TRUE(parseJson(deep, 40));
}

}  // namespace
}  // namespace agent
