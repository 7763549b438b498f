#include "ansi_field.h"

#include <algorithm>

#include "platform/text.h"

namespace vlt::text {
namespace {

// The length of the UTF-8 sequence a lead byte starts (1 for a byte that starts none, so that
// byte alone is replaced).
size_t sequenceLength(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

bool appendWhole(std::string &out, std::string_view piece, size_t capacity) {
  if (out.size() + piece.size() > capacity) return false;
  out += piece;
  return true;
}

}  // namespace

std::string ansiField(std::string_view utf8, size_t capacity) {
  std::string out;
  std::u16string wide;
  std::string ansi;
  // Most texts convert whole and fit: one conversion instead of one a character.
  if (platform::utf8ToWide(utf8, wide) && platform::wideToAnsi(wide, ansi) && ansi.size() <= capacity) return ansi;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // ASCII is the same in every ANSI code page.
    if (lead < 0x80) {
      if (!appendWhole(out, utf8.substr(i, 1), capacity)) break;
      ++i;
      continue;
    }
    const size_t n = std::min(sequenceLength(lead), utf8.size() - i);
    const std::string_view character = utf8.substr(i, n);
    // A whole character without a form in the code page is one "?"; a byte that starts no valid
    // sequence is one "?" on its own.
    const bool valid = platform::utf8ToWide(character, wide);
    const bool converted = valid && platform::wideToAnsi(wide, ansi);
    if (!appendWhole(out, converted ? std::string_view(ansi) : std::string_view("?"), capacity)) break;
    i += valid ? n : 1;
  }
  return out;
}

}  // namespace vlt::text
