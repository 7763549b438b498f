// UTF-8 (the ANSI code page here) to UTF-16 and back, refusing malformed input.
#include <cstdint>

#include "platform/text.h"

namespace platform {

namespace {

// The lead byte of a UTF-8 sequence: its length, the bits it carries and the least code point a
// sequence of that length may encode (anything less is an overlong form). False for a byte that
// cannot start a sequence.
bool leadByte(unsigned char b, size_t &length, uint32_t &bits, uint32_t &least) {
  if (b < 0x80) {
    length = 1, bits = b, least = 0;
  } else if ((b & 0xE0) == 0xC0) {
    length = 2, bits = b & 0x1Fu, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, bits = b & 0x0Fu, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, bits = b & 0x07u, least = 0x10000;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool utf8ToWide(std::string_view ansi, std::u16string &out) {
  out.clear();
  std::u16string r;
  r.reserve(ansi.size());
  size_t i = 0;
  while (i < ansi.size()) {
    size_t n = 0;
    uint32_t cp = 0, least = 0;
    if (!leadByte(static_cast<unsigned char>(ansi[i]), n, cp, least) || ansi.size() - i < n) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(ansi[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Overlong forms, surrogate code points and values past U+10FFFF are not UTF-8.
    if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  out = std::move(r);
  return true;
}

bool wideToUtf8(std::u16string_view wide, std::string &out) {
  out.clear();
  std::string r;
  r.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    if (cp < 0x80) {
      r.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  out = std::move(r);
  return true;
}

// The ANSI code page is UTF-8 here.
bool ansiToWide(std::string_view ansi, std::u16string &out) { return utf8ToWide(ansi, out); }

bool wideToAnsi(std::u16string_view wide, std::string &out) { return wideToUtf8(wide, out); }

}  // namespace platform
