/*
 * Carries a page's JSON request to a method and its result back as JSON with an HTTP status.
 * dispatchCall checks the request's shape, looks the method up, converts the arguments and invokes
 * it. passwordTryOf and passwordOutcomeOf run no method: one derives a key from the request, the
 * other classifies the finished answer. scriptArgument serves both paths, so the key is built from
 * the same conversion the method's arguments get.
 */
#include "dispatch.h"

#include <cmath>
#include <limits>

#include "OMKScriptHost.h"

namespace agent {

namespace {

using omk::script::Argument;

CallAnswer error(int status, std::string text) {
  return {status, Json(Json::Object{{"error", Json(std::move(text))}})};
}

CallAnswer answer(Json value) { return {200, Json(Json::Object{{"result", std::move(value)}})}; }

Json toJson(const omk::script::Result &result) {
  switch (result.kind) {
    case omk::script::ResultKind::kInteger: return Json(static_cast<double>(result.number));
    case omk::script::ResultKind::kText: return Json(std::string(result.text.view()));
    case omk::script::ResultKind::kNone: break;
  }
  return Json();
}

}  // namespace

Argument scriptArgument(const Json &value) {
  switch (value.type()) {
    case Json::Type::Null: {
      Argument null;
      null.kind = Argument::kNull;
      return null;
    }
    case Json::Type::Bool: return Argument::ofBoolean(value.boolean());
    case Json::Type::Number: {
      double d = value.number();
      // NaN fails the first comparison and infinity the range check, so the cast sees only values
      // int32 can hold: 3.0 becomes the integer 3, while 1.5 and 2147483648 stay doubles.
      if (d == std::trunc(d) && d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()) {
        return Argument::ofInt(static_cast<int32_t>(d));
      }
      return Argument::ofDouble(d);
    }
    case Json::Type::String: return Argument::ofText(value.string());
    case Json::Type::Array:
    case Json::Type::Object: break;
  }
  Argument object;
  object.kind = Argument::kObject;
  return object;
}

CallAnswer dispatchCall(MethodSet &methods, const Json &request) {
  const Json *name = request.find("method");
  if (!name || name->type() != Json::Type::String) return error(400, "the request names no method");
  const Json *argsJson = request.find("args");
  if (argsJson && argsJson->type() != Json::Type::Array) return error(400, "args must be an array");

  const omk::script::Method *method = methods.find(name->string());
  if (!method) return error(404, "no method named " + name->string());

  std::vector<Argument> args;
  if (argsJson) {
    // Text arguments point into request, so it must stay unchanged until invoke returns.
    for (const auto &value : argsJson->array()) args.push_back(scriptArgument(value));
  }
  if (method->property && (args.empty() || !omk::script::toText(args[0]))) {
    return error(400, std::string(method->name) + " takes a text or a number");
  }
  // Whatever the method returns is sent with status 200, so a failure code it reports arrives as
  // an ordinary result.
  return answer(toJson(methods.invoke(*method, args)));
}

std::optional<std::string> passwordTryOf(const Json &request) {
  const Json *name = request.find("method");
  const Json *args = request.find("args");
  if (!name || name->type() != Json::Type::String || !args || args->type() != Json::Type::Array) return std::nullopt;
  size_t first;  // the medium; issuer and serial follow
  if (name->string() == "verifyPassword") {
    first = 0;
  } else if (name->string() == "setAuthenticateCodeAndCertificate") {
    // One argument precedes the medium here, so this call needs at least four values where
    // verifyPassword needs three.
    first = 1;
  } else {
    return std::nullopt;
  }
  const auto &values = args->array();
  if (values.size() < first + 3) return std::nullopt;
  auto media = omk::script::toInteger(scriptArgument(values[first]));
  auto issuer = omk::script::toText(scriptArgument(values[first + 1]));
  auto serial = omk::script::toText(scriptArgument(values[first + 2]));
  if (!media || !issuer || !serial) return std::nullopt;
  // Converted values go into the key, so arguments that convert alike share it. The newlines keep
  // issuer "a" with serial "bc" apart from "ab" with "c".
  std::string key = std::to_string(*media);
  key += '\n';
  key += issuer->view();
  key += '\n';
  key += serial->view();
  return key;
}

PasswordThrottle::Outcome passwordOutcomeOf(const CallAnswer &answer) {
  const Json *result = answer.body.find("result");
  if (answer.httpStatus != 200 || !result || result->type() != Json::Type::Number) return PasswordThrottle::Outcome::kOther;
  const double code = result->number();
  if (code == 0) return PasswordThrottle::Outcome::kRight;
  // The toolkits' codes lie at or below 449900; the core's own start above.
  if (code > 0 && code <= 449900) return PasswordThrottle::Outcome::kWrong;
  // Negative codes and those above 449900 end here; 449900 itself still counts as wrong.
  return PasswordThrottle::Outcome::kOther;
}

}  // namespace agent
