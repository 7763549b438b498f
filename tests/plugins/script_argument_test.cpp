// Script values converted to the text and integer parameters of the method set.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "OMKScriptArgument.h"

namespace {

using omk::script::Argument;

// Labels a table row in the failure trace. Kinds without a printable value here, such as booleans,
// null, void and objects, show only their numeric kind.
std::string describe(const Argument &a) {
  switch (a.kind) {
    case Argument::kInt32: return "int32 " + std::to_string(a.int32);
    case Argument::kDouble: return "double " + std::to_string(a.number);
    case Argument::kText: return "text \"" + std::string(a.text) + "\"";
    default: return "kind " + std::to_string(a.kind);
  }
}

// Each row gives the text and the integer expected of one value, with nullopt for a refused
// conversion. Doubles are cut toward zero, so -1.9 gives "-1" and -1, while NaN and 3e9, which do
// not fit an int32, give neither. Text keeps its characters unchanged, and its integer comes from
// a leading number: "  -17abc" gives -17, but "2147483648" is one above INT32_MAX and gives none.
TEST(ScriptArgument, Conversions) {
  const struct {
    Argument value;
    std::optional<std::string> text;
    std::optional<int32_t> integer;
  } kCases[] = {
      {Argument::ofInt(-42), "-42", -42},
      {Argument::ofDouble(1.9), "1", 1},
      {Argument::ofDouble(-1.9), "-1", -1},
      {Argument::ofDouble(0.5), "0", 0},
      {Argument::ofDouble(std::nan("")), std::nullopt, std::nullopt},
      {Argument::ofDouble(3e9), std::nullopt, std::nullopt},
      {Argument::ofDouble(-2147483648.0), "-2147483648", INT32_MIN},
      {Argument::ofText("1"), "1", 1},
      {Argument::ofText("0"), "0", 0},
      {Argument::ofText("x"), "x", std::nullopt},
      {Argument::ofText(""), "", std::nullopt},
      {Argument::ofText(" 0"), " 0", std::nullopt},  // 0 counts only for the text "0"
      {Argument::ofText("00"), "00", std::nullopt},
      {Argument::ofText("  -17abc"), "  -17abc", -17},
      {Argument::ofText("+5"), "+5", 5},
      {Argument::ofText("2147483647"), "2147483647", INT32_MAX},
      {Argument::ofText("2147483648"), "2147483648", std::nullopt},
      {Argument::ofText("-2147483648"), "-2147483648", INT32_MIN},
      {Argument::ofText("99999999999999999999"), "99999999999999999999", std::nullopt},
      {Argument::ofBoolean(true), std::nullopt, std::nullopt},
      {Argument::of(Argument::kNull), std::nullopt, std::nullopt},
      {Argument::of(Argument::kVoid), std::nullopt, std::nullopt},
      {Argument::of(Argument::kObject), std::nullopt, std::nullopt},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(describe(c.value));
    const auto text = omk::script::toText(c.value);
    // Both sides must agree on having a value before the comparison below dereferences c.text. A
    // mismatch ends the whole test, so later rows are not run.
    ASSERT_EQ(text.has_value(), c.text.has_value());
    if (text) {
      EXPECT_EQ(text->view(), *c.text);
    }
    EXPECT_EQ(omk::script::toInteger(c.value), c.integer);
  }
}

// The array has no terminating null and the view covers two of its four bytes, so reading "ab"
// through c_str shows that the result carries its own terminator.
TEST(ScriptArgument, TextUsesTheGivenLengthNotATerminator) {
  const char bytes[] = {'a', 'b', 'c', 'd'};
  const auto text = omk::script::toText(Argument::ofText(std::string_view(bytes, 2)));
  ASSERT_TRUE(text);
  EXPECT_STREQ(text->c_str(), "ab");
}

}  // namespace
