// A small JSON value with a strict reader and a writer, for the agent's request and answer bodies.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

class Json {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<Json>;
  using Object = std::map<std::string, Json, std::less<>>;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : type_(Type::Bool), bool_(b) {}
  Json(int n) : type_(Type::Number), number_(n) {}
  Json(double n) : type_(Type::Number), number_(n) {}
  Json(const char *s) : type_(Type::String), string_(s) {}
  Json(std::string s) : type_(Type::String), string_(std::move(s)) {}
  Json(Array a) : type_(Type::Array), array_(std::move(a)) {}
  Json(Object o) : type_(Type::Object), object_(std::move(o)) {}

  Type type() const { return type_; }
  bool boolean() const { return bool_; }
  double number() const { return number_; }
  const std::string &string() const { return string_; }
  const Array &array() const { return array_; }
  const Object &object() const { return object_; }
  // The member of an object, or null when this is not an object or has no such member.
  const Json *find(std::string_view name) const;

  // Zero-fills every string held, so texts that carried secrets leave no copy behind.
  void wipe();

  bool operator==(const Json &) const = default;

 private:
  Type type_ = Type::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  Array array_;
  Object object_;
};

// Parses one JSON text (RFC 8259): no trailing data, nesting at most maxDepth deep, strings must be
// valid UTF-8 and \u escapes must pair surrogates. Empty on any fault.
std::optional<Json> parseJson(std::string_view text, int maxDepth = 32);

// The compact JSON text of a value; non-ASCII UTF-8 is kept as it is, control characters escaped.
std::string writeJson(const Json &value);

}  // namespace agent
