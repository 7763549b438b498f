/*
 * Expands a format text in one walk, appending to the caller's string; formatLogText wraps
 * appendLogText for callers with plain arguments. Arguments are taken from the va_list in the
 * order of the letters, so their types must match those letters. Widths and precisions are not
 * understood: "%5d" writes "5d" and takes no argument.
 */
#include "OMKLogFormat.h"

#include <cstdint>
#include <sstream>

namespace {

void appendAddress(std::string &out, uintptr_t value) {
  static const char kDigits[] = "0123456789abcdef";
  // Two hexadecimal digits per byte are the most a value can need. They are gathered lowest first
  // and written backwards: 31 is stored as 'f', '1' and comes out as "0x1f". The do-while makes
  // zero come out as "0x0".
  char digits[2 * sizeof value];
  size_t count = 0;
  do {
    digits[count++] = kDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  out += "0x";
  while (count > 0) out += digits[--count];
}

}  // namespace

void appendLogText(std::string &out, const char *format, va_list args) {
  if (format == nullptr) return;
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char letter = *++p;
    if (letter == '\0') break;
    switch (letter) {
      case 'd':
        out += std::to_string(va_arg(args, int));
        break;
      case 'f': {
        std::ostringstream stream;
        stream << va_arg(args, double);
        out += stream.str();
        break;
      }
      case 's': {
        const char *text = va_arg(args, const char *);
        out += text != nullptr ? text : "(null)";
        break;
      }
      case 'p':
        appendAddress(out, reinterpret_cast<uintptr_t>(va_arg(args, void *)));
        break;
      case 'x':
        appendAddress(out, va_arg(args, unsigned int));
        break;
      default:
        out += letter;
        break;
    }
  }
}

std::string formatLogText(const char *format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  appendLogText(out, format, args);
  va_end(args);
  return out;
}
