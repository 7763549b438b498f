// Text codecs between the ANSI code page and UTF-8, through UTF-16 as Windows converts: the ANSI
// code page is 949 on a Korean Windows and UTF-8 on the emulated machine. Malformed input, and a
// character the target cannot hold, are refused rather than passed on.
#include <cstring>
#include <string>
#include <string_view>

#include "VortaAcIO.h"
#include "guard.h"
#include "platform/text.h"

namespace {

enum class Direction { kAnsiToUtf8, kUtf8ToAnsi };

int convert(std::string_view text, Direction direction, char **out, uint32_t *length) {
  if (text.size() >= UINT32_MAX) return VLT_ERR_IO_TOO_LONG;
  std::u16string wide;
  std::string converted;
  const bool ok = direction == Direction::kAnsiToUtf8
                      ? platform::ansiToWide(text, wide) && platform::wideToUtf8(wide, converted)
                      : platform::utf8ToWide(text, wide) && platform::wideToAnsi(wide, converted);
  if (!ok) return VLT_ERR_IO_BAD_TEXT;
  if (converted.size() >= UINT32_MAX) return VLT_ERR_IO_TOO_LONG;
  auto *copy = static_cast<char *>(VLT_malloc(converted.size() + 1));
  if (copy == nullptr) return VLT_ERR_IO_NO_MEMORY;
  std::memcpy(copy, converted.data(), converted.size());
  copy[converted.size()] = '\0';
  *out = copy;
  if (length != nullptr) *length = static_cast<uint32_t>(converted.size());
  return 0;
}

}  // namespace

extern "C" {

int VLT_EncodeUTF8(const char *ansi, char **utf8, uint32_t *length) {
  return vlt::io::guarded([&]() -> int {
    if (ansi == nullptr || utf8 == nullptr || length == nullptr) return VLT_ERR_IO_INVALID_ARGUMENT;
    return convert(ansi, Direction::kAnsiToUtf8, utf8, length);
  });
}

// A NUL within length ends the text, as it would for the C string it becomes.
int VLT_DecodeUTF8(const char *utf8, uint32_t length, char **ansi) {
  return vlt::io::guarded([&]() -> int {
    if ((utf8 == nullptr && length != 0) || ansi == nullptr) return VLT_ERR_IO_INVALID_ARGUMENT;
    std::string_view text(utf8 == nullptr ? "" : utf8, length);
    text = text.substr(0, text.find('\0'));
    return convert(text, Direction::kUtf8ToAnsi, ansi, nullptr);
  });
}

}  // extern "C"
