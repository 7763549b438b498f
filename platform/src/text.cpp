// UTF-8 (the ANSI code page here) to UTF-16 and back, refusing malformed input.
#include <cstdint>

#include "platform/text.h"

namespace platform {

// The result is built in r and moved to out at the end, so a refused input leaves out empty, not
// half converted.
bool ansiToWide(std::string_view ansi, std::u16string &out) {
  out.clear();
  std::u16string r;
  // One unit per byte is the upper bound: even four bytes give just two units.
  r.reserve(ansi.size());
  size_t i = 0;
  while (i < ansi.size()) {
    const auto b = static_cast<unsigned char>(ansi[i]);
    uint32_t cp;
    size_t n;
    uint32_t min;
    if (b < 0x80) {
      cp = b, n = 1, min = 0;
    } else if ((b & 0xE0) == 0xC0) {
      // The lead byte fixes the length n and the smallest code point allowed at that length. C0 80
      // decodes to 0, below 0x80, and is refused later.
      cp = b & 0x1Fu, n = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0Fu, n = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07u, n = 4, min = 0x10000;
    } else {
      // A continuation byte without a lead, or a byte from 0xF8 up.
      return false;
    }
    // A sequence cut off by the end of the text; i is below the size, so the subtraction cannot
    // wrap.
    if (ansi.size() - i < n) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(ansi[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Overlong forms, surrogate code points and values past U+10FFFF are not UTF-8.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and becomes D83D DE00.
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

bool wideToAnsi(std::u16string_view wide, std::string &out) {
  out.clear();
  std::string r;
  r.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate counts only with a low one right behind it.
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
      // Steps over the low half, which the next round would refuse as a lone surrogate.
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
      // U+20AC becomes E2 82 AC.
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

}  // namespace platform
