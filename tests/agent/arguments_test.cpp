/*
 * Checks the way of a call from JSON to a method set and back. scriptArgument gives every JSON
 * value a kind, and dispatchCall finds the method by name, hands over the converted arguments and
 * writes the result as JSON with an HTTP status. RecordingMethods stands at the far end, so the
 * tests can see both what arrived and that a refused request never got there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch.h"

namespace agent {
namespace {

using omk::script::Argument;

// A number's value decides its kind, not its spelling: 3.0 is whole and fits, so it is an int32,
// while 2147483648 is one above the int32 maximum and becomes a double. Arrays and objects are
// both kObject.
TEST(ScriptArguments, JsonValuesArriveAsAScriptEngineHandsThem) {
  struct Case {
    const char *json;
    Argument::Kind kind;
  } cases[] = {
      {"3", Argument::kInt32},       {"3.0", Argument::kInt32},       {"-2147483648", Argument::kInt32},
      {"2147483648", Argument::kDouble}, {"1.9", Argument::kDouble},  {"\"1\"", Argument::kText},
      {"true", Argument::kBoolean},  {"null", Argument::kNull},       {"[]", Argument::kObject},
      {"{}", Argument::kObject},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    auto value = parseJson(c.json);
    ASSERT_TRUE(value);
    EXPECT_EQ(scriptArgument(*value).kind, c.kind);
  }
  EXPECT_EQ(scriptArgument(*parseJson("-7")).int32, -7);
  EXPECT_EQ(scriptArgument(*parseJson("1.9")).number, 1.9);
  // The length 3 is given because the text holds a zero character, at which a plain C string would
  // end after "a".
  EXPECT_EQ(scriptArgument(*parseJson("\"a\\u0000b\"")).text, std::string_view("a\0b", 3));
}

// Offers the methods of the NPAPI plug-in and records what reaches it.
class RecordingMethods : public MethodSet {
 public:
  // Both lists grow by one per call, so kinds[i] holds the argument kinds of calls[i].
  std::vector<std::string> calls;
  std::vector<std::vector<Argument::Kind>> kinds;

  const omk::script::Method *find(std::string_view name) const override {
    for (const auto &m : omk::script::methodTable()) {
      if (m.name == name) return &m;
    }
    return nullptr;
  }
  omk::script::Result invoke(const omk::script::Method &method, std::span<const Argument> args) override {
    calls.emplace_back(method.name);
    kinds.emplace_back();
    for (const auto &a : args) kinds.back().push_back(a.kind);
    omk::script::Result r;
    r.kind = method.result;
    // Fixed answers that test the writer: a negative number, and a text whose backslash, tab,
    // newline and quote all need escaping in JSON.
    if (method.result == omk::script::ResultKind::kInteger) r.number = -450006;
    if (method.result == omk::script::ResultKind::kText) r.text = omk::script::WipedText("E:\\\t\n\"");
    return r;
  }
};

// The text must be valid JSON, as the parsed value is dereferenced unchecked. A 400 below
// therefore comes from the shape of the request, not from a syntax error.
Json request(const char *text) { return *parseJson(text); }

TEST(Dispatch, HandsTheArgumentsOverAndWritesTheResult) {
  RecordingMethods methods;
  auto a = dispatchCall(methods, request(R"({"method":"verifyPassword","args":[1.9,"cn=CA",7,null,[1]]})"));
  EXPECT_EQ(a.httpStatus, 200);
  EXPECT_EQ(writeJson(a.body), R"({"result":-450006})");
  ASSERT_EQ(methods.calls, std::vector<std::string>{"verifyPassword"});
  // The kinds must arrive in the order of the request, with 1.9 still a double rather than cut to
  // 1.
  EXPECT_EQ(methods.kinds[0], (std::vector<Argument::Kind>{Argument::kDouble, Argument::kText, Argument::kInt32,
                                                           Argument::kNull, Argument::kObject}));
  EXPECT_EQ(writeJson(dispatchCall(methods, request(R"({"method":"getMediaList","args":[0]})")).body),
            R"({"result":"E:\\\t\n\""})");
  // Setting a property answers null. The number 5 is accepted here, whereas true and {} are
  // refused in the next test.
  EXPECT_EQ(writeJson(dispatchCall(methods, request(R"({"method":"URLExtension","args":[5]})")).body),
            R"({"result":null})");
  // A request may leave out "args" altogether.
  EXPECT_EQ(writeJson(dispatchCall(methods, request(R"({"method":"getLastErrorCode"})")).body),
            R"({"result":-450006})");
}

// A name that is not in the table gives 404; a missing or non-text name, or arguments that do not
// suit, give 400.
TEST(Dispatch, UnknownOrMalformedRequestsReachNoMethod) {
  struct Case {
    const char *request;
    int status;
  } cases[] = {
      {R"({"method":"getmedialist","args":[1]})", 404},  // names are case-sensitive
      {R"({"method":"toString"})", 404},
      {R"({"args":[1]})", 400},
      {R"({"method":7})", 400},
      {R"({"method":"getMediaList","args":1})", 400},
      {R"({"method":"URLExtension","args":[true]})", 400},  // changes nothing
      {R"({"method":"URLExtension","args":[]})", 400},
      {R"({"method":"URLExtension","args":[{}]})", 400},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.request);
    // A new recorder for each row, so a call that slips through is reported under the row that
    // caused it.
    RecordingMethods methods;
    auto a = dispatchCall(methods, request(c.request));
    EXPECT_EQ(a.httpStatus, c.status);
    EXPECT_NE(a.body.find("error"), nullptr);
    EXPECT_TRUE(methods.calls.empty());
  }
}

}  // namespace
}  // namespace agent
