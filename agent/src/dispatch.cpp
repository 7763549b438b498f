#include "dispatch.h"

#include <openssl/crypto.h>

#include "script_value.h"

namespace agent {

namespace {

CallAnswer error(int status, std::string text) {
  return {status, Json(Json::Object{{"error", Json(std::move(text))}})};
}

CallAnswer result(Json value) { return {200, Json(Json::Object{{"result", std::move(value)}})}; }

void wipe(std::string &s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

ScriptValue argumentAt(const Json::Array &args, size_t i) {
  return i < args.size() ? scriptValueFromJson(args[i]) : ScriptValue(VoidValue{});
}

void wipe(ScriptValue &value) {
  if (auto *s = std::get_if<std::string>(&value)) wipe(*s);
}

// Converts in order, stopping at the first argument that does not convert.
bool convertArguments(const MethodSpec &method, const Json::Array &args, std::vector<MethodValue> &out) {
  for (size_t i = 0; i < method.parameters.size(); ++i) {
    ScriptValue value = argumentAt(args, i);
    bool ok = false;
    if (method.parameters[i] == Kind::Integer) {
      if (auto n = convertToInteger(value)) {
        out.emplace_back(*n);
        ok = true;
      }
    } else if (auto text = convertToText(value)) {
      out.emplace_back(std::move(*text));
      ok = true;
    }
    wipe(value);
    if (!ok) return false;
  }
  return true;
}

Json toJson(MethodValue &value) {
  if (auto *n = std::get_if<int32_t>(&value)) return Json(static_cast<double>(*n));
  return Json(std::get<std::string>(value));
}

}  // namespace

CallAnswer dispatchCall(MethodSet &methods, const Json &request) {
  const Json *name = request.find("method");
  if (!name || name->type() != Json::Type::String) return error(400, "the request names no method");
  const Json *argsJson = request.find("args");
  static const Json::Array kNoArguments;
  if (argsJson && argsJson->type() != Json::Type::Array) return error(400, "args must be an array");
  const Json::Array &args = argsJson ? argsJson->array() : kNoArguments;

  if (name->string() == "URLExtension") {
    ScriptValue value = argumentAt(args, 0);
    auto text = convertToText(value);
    if (!text) return error(400, "URLExtension takes a text or a number");
    methods.setURLExtension(*text);
    wipe(*text);
    return result(Json());
  }

  const MethodSpec *method = findMethod(name->string());
  if (!method) return error(404, "no method named " + name->string());

  std::vector<MethodValue> converted;
  converted.reserve(method->parameters.size());
  MethodValue answer;
  if (convertArguments(*method, args, converted)) {
    answer = methods.call(*method, converted);
  } else if (method->result == Kind::Integer) {
    answer = int32_t{-1};
  } else {
    answer = std::string();
  }
  for (auto &value : converted) {
    if (auto *s = std::get_if<std::string>(&value)) wipe(*s);
  }
  // A text result of the wrong kind from a method set would be a fault of the method set; the page
  // still receives the kind the method promises.
  if (method->result == Kind::Integer && !std::holds_alternative<int32_t>(answer)) answer = int32_t{-1};
  if (method->result == Kind::Text && !std::holds_alternative<std::string>(answer)) answer = std::string();
  return result(toJson(answer));
}

}  // namespace agent
