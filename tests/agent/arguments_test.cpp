#include <gtest/gtest.h>

#include <limits>

#include "dispatch.h"
#include "script_value.h"

namespace agent {
namespace {

TEST(ScriptArguments, ConvertToIntegerByThePluginRules) {
  struct Case {
    ScriptValue value;
    std::optional<int32_t> expected;
  } cases[] = {
      {int32_t{7}, 7},
      {1.9, 1},
      {-1.9, -1},
      {4294967296.0, std::nullopt},
      {std::string("1"), 1},
      {std::string("  -12abc"), -12},
      {std::string("+5"), 5},
      {std::string("0"), 0},
      {std::string("00"), std::nullopt},  // reads as 0 but is not exactly "0"
      {std::string(" 0"), std::nullopt},
      {std::string("x"), std::nullopt},
      {std::string(""), std::nullopt},
      {std::string("-"), std::nullopt},
      {std::string("2147483647"), 2147483647},
      {std::string("-2147483648"), std::numeric_limits<int32_t>::min()},
      {std::string("2147483648"), std::nullopt},
      {std::string("99999999999999999999"), std::nullopt},
      {true, std::nullopt},
      {NullValue{}, std::nullopt},
      {VoidValue{}, std::nullopt},
      {ObjectValue{}, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value.index()) + " " + convertToText(c.value).value_or("?"));
    EXPECT_EQ(convertToInteger(c.value), c.expected);
  }
}

TEST(ScriptArguments, ConvertToTextByThePluginRules) {
  struct Case {
    ScriptValue value;
    std::optional<std::string> expected;
  } cases[] = {
      {int32_t{-450006}, "-450006"},
      {5.99, "5"},
      {-0.5, "0"},
      {1e12, std::nullopt},
      {std::string("jsp"), "jsp"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {false, std::nullopt},
      {NullValue{}, std::nullopt},
      {VoidValue{}, std::nullopt},
      {ObjectValue{}, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value.index());
    EXPECT_EQ(convertToText(c.value), c.expected);
  }
}

TEST(ScriptArguments, JsonNumbersArriveAsAScriptEngineHandsThem) {
  EXPECT_EQ(scriptValueFromJson(Json(3.0)), ScriptValue(int32_t{3}));
  EXPECT_EQ(scriptValueFromJson(Json(2147483648.0)), ScriptValue(2147483648.0));
  EXPECT_EQ(scriptValueFromJson(Json(1.5)), ScriptValue(1.5));
  EXPECT_EQ(scriptValueFromJson(Json(Json::Array{})), ScriptValue(ObjectValue{}));
}

// Records what reaches the method set.
class RecordingMethods : public MethodSet {
 public:
  std::vector<std::pair<std::string, std::vector<MethodValue>>> calls;
  std::vector<std::string> extensions;
  MethodValue call(const MethodSpec &method, const std::vector<MethodValue> &args) override {
    calls.emplace_back(std::string(method.name), args);
    if (method.result == Kind::Integer) return int32_t{450006};
    return std::string("E:\\\t\n");
  }
  void setURLExtension(const std::string &value) override { extensions.push_back(value); }
};

Json request(const char *text) { return *parseJson(text); }

TEST(Dispatch, RunsAMethodWithConvertedArguments) {
  RecordingMethods methods;
  auto answer = dispatchCall(methods, request(R"({"method":"verifyPassword","args":[1.9,"cn=CA",7,"secret"]})"));
  EXPECT_EQ(answer.httpStatus, 200);
  EXPECT_EQ(writeJson(answer.body), R"({"result":450006})");
  ASSERT_EQ(methods.calls.size(), 1u);
  EXPECT_EQ(methods.calls[0].second,
            (std::vector<MethodValue>{int32_t{1}, std::string("cn=CA"), std::string("7"), std::string("secret")}));

  answer = dispatchCall(methods, request(R"({"method":"getMediaList","args":["1"]})"));
  EXPECT_EQ(writeJson(answer.body), R"({"result":"E:\\\t\n"})");
}

TEST(Dispatch, AnArgumentThatDoesNotConvertCallsNothing) {
  struct Case {
    const char *request;
    const char *answer;
  } cases[] = {
      {R"({"method":"getMediaList","args":["x"]})", R"({"result":""})"},
      {R"({"method":"getMediaList","args":[]})", R"({"result":""})"},  // left out: void
      {R"({"method":"getMediaList"})", R"({"result":""})"},
      {R"({"method":"checkPassword","args":["a","b",null]})", R"({"result":-1})"},
      {R"({"method":"setAuthenticateCodeAndMediaID","args":[true,1]})", R"({"result":-1})"},
      {R"({"method":"OMKPCUpload","args":[[]]})", R"({"result":-1})"},
      {R"({"method":"verifyPassword","args":[1,"cn=CA","1"]})", R"({"result":-1})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.request);
    RecordingMethods methods;
    auto answer = dispatchCall(methods, request(c.request));
    EXPECT_EQ(answer.httpStatus, 200);
    EXPECT_EQ(writeJson(answer.body), c.answer);
    EXPECT_TRUE(methods.calls.empty());
  }
}

TEST(Dispatch, ExtraArgumentsAreIgnored) {
  RecordingMethods methods;
  dispatchCall(methods, request(R"({"method":"getLastErrorCode","args":[1,{"x":2}]})"));
  ASSERT_EQ(methods.calls.size(), 1u);
  EXPECT_TRUE(methods.calls[0].second.empty());
}

TEST(Dispatch, URLExtensionTakesTextsAndNumbersOnly) {
  RecordingMethods methods;
  EXPECT_EQ(dispatchCall(methods, request(R"({"method":"URLExtension","args":["jsp"]})")).httpStatus, 200);
  EXPECT_EQ(dispatchCall(methods, request(R"({"method":"URLExtension","args":[5]})")).httpStatus, 200);
  EXPECT_EQ(dispatchCall(methods, request(R"({"method":"URLExtension","args":[true]})")).httpStatus, 400);
  EXPECT_EQ(dispatchCall(methods, request(R"({"method":"URLExtension","args":[]})")).httpStatus, 400);
  EXPECT_EQ(methods.extensions, (std::vector<std::string>{"jsp", "5"}));
}

TEST(Dispatch, UnknownOrMalformedRequestsAreErrors) {
  struct Case {
    const char *request;
    int status;
  } cases[] = {
      {R"({"method":"getmedialist","args":[1]})", 404},  // names are case-sensitive
      {R"({"method":"saveCertificate","args":[1,"","","",""]})", 404},
      {R"({"method":"GetVersion"})", 404},
      {R"({"method":"toString"})", 404},
      {R"({"args":[1]})", 400},
      {R"({"method":7})", 400},
      {R"({"method":"getMediaList","args":1})", 400},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.request);
    RecordingMethods methods;
    auto answer = dispatchCall(methods, request(c.request));
    EXPECT_EQ(answer.httpStatus, c.status);
    EXPECT_NE(answer.body.find("error"), nullptr);
    EXPECT_TRUE(methods.calls.empty());
  }
}

}  // namespace
}  // namespace agent
