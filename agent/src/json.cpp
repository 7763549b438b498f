/*
 * Converts JSON text to Json values and back. parseJson hands the text to a Reader, a
 * recursive-descent parser with one forward-moving position: document calls parseValue, which
 * picks a parser by the next character, and arrays and objects call it again for each item. An
 * empty optional at any level travels straight up, so the caller gets a whole value or nothing.
 * writeJson works the other way, with write recursing over the value and appending to one shared
 * string. The Reader only views its text, which must outlive it.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "VortaAcIO.h"

namespace agent {

// The pointer refers into this value's own map, so it is good only while that member exists. The
// map's std::less<> allows the lookup by string_view without building a std::string.
const Json *Json::find(std::string_view name) const {
  if (type_ != Type::Object) return nullptr;
  auto it = object_.find(name);
  return it == object_.end() ? nullptr : &it->second;
}

void Json::wipe() {
  if (!string_.empty()) VLT_Memory_Wipe(string_.data(), string_.size());
  for (auto &item : array_) item.wipe();
  for (auto &[name, item] : object_) item.wipe();
}

namespace {

class Reader {
 public:
  Reader(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

  std::optional<Json> document() {
    auto value = parseValue(0);
    skipSpace();
    // Anything but white space after the value refuses the whole text. This also catches what the
    // inner parsers leave unread: "01" is read as 0 and stops before the 1.
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int maxDepth_;

  bool atEnd() const { return pos_ >= text_.size(); }
  // The '\0' given at the end matches none of the characters the parsers compare with, so they can
  // test peek() without asking atEnd() first.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }
  // Moves pos_ only on a match. It compares a prefix, so for "nullx" it succeeds and the leftover
  // x is refused by whoever reads on.
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<Json> parseValue(int depth) {
    skipSpace();
    switch (peek()) {
      case 'n': return literal("null") ? std::optional<Json>(Json()) : std::nullopt;
      case 't': return literal("true") ? std::optional<Json>(Json(true)) : std::nullopt;
      case 'f': return literal("false") ? std::optional<Json>(Json(false)) : std::nullopt;
      case '"': {
        std::string s;
        if (!parseString(s)) return std::nullopt;
        return Json(std::move(s));
      }
      // Only arrays and objects add depth. With maxDepth 32 the 32nd nested bracket arrives at
      // depth 31 and is taken, the 33rd at depth 32 and is refused, which bounds the recursion on
      // hostile input.
      case '[': return depth >= maxDepth_ ? std::nullopt : parseArray(depth + 1);
      case '{': return depth >= maxDepth_ ? std::nullopt : parseObject(depth + 1);
      default: return parseNumber();
    }
  }

  std::optional<Json> parseArray(int depth) {
    ++pos_;
    Json::Array items;
    skipSpace();
    if (peek() == ']') {
      ++pos_;
      return Json(std::move(items));
    }
    for (;;) {
      // After a comma a value must follow: in "[1,]" the ']' reaches parseNumber, which refuses
      // it.
      auto item = parseValue(depth);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      skipSpace();
      if (peek() == ',') {
        ++pos_;
      } else if (peek() == ']') {
        ++pos_;
        return Json(std::move(items));
      } else {
        return std::nullopt;
      }
    }
  }

  std::optional<Json> parseObject(int depth) {
    ++pos_;
    Json::Object members;
    skipSpace();
    if (peek() == '}') {
      ++pos_;
      return Json(std::move(members));
    }
    for (;;) {
      skipSpace();
      std::string name;
      if (peek() != '"' || !parseString(name)) return std::nullopt;
      skipSpace();
      if (peek() != ':') return std::nullopt;
      ++pos_;
      auto item = parseValue(depth);
      // A repeated name is refused: two readers of one body must not see different values.
      if (!item || !members.emplace(std::move(name), std::move(*item)).second) return std::nullopt;
      skipSpace();
      if (peek() == ',') {
        ++pos_;
      } else if (peek() == '}') {
        ++pos_;
        return Json(std::move(members));
      } else {
        return std::nullopt;
      }
    }
  }

  // Walks the JSON number grammar first, because std::from_chars alone is looser: it would take
  // "1.", ".5" or "inf". The conversion then has to consume exactly the span walked.
  std::optional<Json> parseNumber() {
    size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return std::nullopt;
    }
    if (peek() == '.') {
      ++pos_;
      if (!(peek() >= '0' && peek() <= '9')) return std::nullopt;
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!(peek() >= '0' && peek() <= '9')) return std::nullopt;
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    // A number beyond the range of a double, such as 1e999, is refused rather than turned into
    // infinity.
    if (ec != std::errc() || end != text_.data() + pos_ || !std::isfinite(value)) return std::nullopt;
    return Json(value);
  }

  // Reads exactly four hex digits, most significant first. On a bad digit pos_ has already moved,
  // which does no harm because the failure ends the parse.
  bool hex4(uint32_t &out) {
    if (pos_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= c - '0';
      else if (c >= 'a' && c <= 'f') out |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') out |= c - 'A' + 10;
      else return false;
    }
    return true;
  }

  static void appendUtf8(std::string &s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One UTF-8 sequence, checked for shortest form and the scalar range.
  bool utf8Sequence(std::string &s) {
    auto lead = static_cast<uint8_t>(text_[pos_]);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4 || pos_ + 1 + extra > text_.size()) return false;
    // Keeps the payload bits of the lead byte: masks 0x1F, 0x0F and 0x07 for one, two and three
    // continuation bytes. For E2 82 AC that gives 2, and the loop builds 0x20AC.
    uint32_t cp = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      auto c = static_cast<uint8_t>(text_[pos_ + i]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the two-byte minimum 0x80, and is refused as overlong; ED A0 80
    // decodes to the surrogate 0xD800 and is refused too.
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    s.append(text_.substr(pos_, 1 + extra));
    pos_ += 1 + extra;
    return true;
  }

  bool parseString(std::string &s) {
    ++pos_;
    for (;;) {
      if (atEnd()) return false;
      auto c = static_cast<uint8_t>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8Sequence(s)) return false;
        continue;
      }
      ++pos_;
      if (c != '\\') {
        s += static_cast<char>(c);
        continue;
      }
      if (atEnd()) return false;
      char e = text_[pos_++];
      switch (e) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return false;
          // A low surrogate may only come second, so one met here has no partner.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(s, cp);
          break;
        }
        default: return false;
      }
    }
  }
};

void writeString(std::string &out, const std::string &s) {
  out += '"';
  for (char ch : s) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast they would
    // pass the c < 0x20 test and be escaped as control characters.
    auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void write(std::string &out, const Json &v) {
  switch (v.type()) {
    case Json::Type::Null: out += "null"; break;
    case Json::Type::Bool: out += v.boolean() ? "true" : "false"; break;
    case Json::Type::Number: {
      char buf[32];
      double n = v.number();
      // Whole numbers below 2^53 are written as plain digits, so 1e15 becomes 1000000000000000
      // with no exponent.
      if (n == std::trunc(n) && std::fabs(n) < 9007199254740992.0) {
        std::snprintf(buf, sizeof buf, "%.0f", n);
      } else {
        // Gives the shortest text that reads back as the same double. It adds no terminator, hence
        // the next line; a double needs at most 24 characters, so there is room for one.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
        *end = '\0';
      }
      out += buf;
      break;
    }
    case Json::Type::String: writeString(out, v.string()); break;
    case Json::Type::Array: {
      out += '[';
      bool first = true;
      for (const auto &item : v.array()) {
        if (!first) out += ',';
        first = false;
        write(out, item);
      }
      out += ']';
      break;
    }
    case Json::Type::Object: {
      out += '{';
      bool first = true;
      // The map is sorted, so members come out in name order, not in the order they were read.
      for (const auto &[name, item] : v.object()) {
        if (!first) out += ',';
        first = false;
        writeString(out, name);
        out += ':';
        write(out, item);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::optional<Json> parseJson(std::string_view text, int maxDepth) {
  return Reader(text, maxDepth).document();
}

std::string writeJson(const Json &value) {
  std::string out;
  write(out, value);
  return out;
}

}  // namespace agent
