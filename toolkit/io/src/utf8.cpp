// Text codecs between the ANSI code page and UTF-8. The ANSI code page is UTF-8 here, so both
// directions check the text and copy it; malformed input is refused rather than passed on.
#include <cstring>
#include <string>
#include <string_view>

#include "VortaAcIO.h"
#include "guard.h"
#include "platform/text.h"

namespace {

int copyChecked(std::string_view text, char **out, uint32_t *length) {
  if (text.size() >= UINT32_MAX) return VLT_ERR_IO_TOO_LONG;
  std::u16string wide;
  if (!platform::ansiToWide(text, wide)) return VLT_ERR_IO_BAD_TEXT;
  auto *copy = static_cast<char *>(VLT_malloc(text.size() + 1));
  if (copy == nullptr) return VLT_ERR_IO_NO_MEMORY;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *out = copy;
  if (length != nullptr) *length = static_cast<uint32_t>(text.size());
  return 0;
}

}  // namespace

extern "C" {

int VLT_EncodeUTF8(const char *ansi, char **utf8, uint32_t *length) {
  return vlt::io::guarded([&]() -> int {
    if (ansi == nullptr || utf8 == nullptr || length == nullptr) return VLT_ERR_IO_INVALID_ARGUMENT;
    return copyChecked(ansi, utf8, length);
  });
}

// A NUL within length ends the text, as it would for the C string it becomes.
int VLT_DecodeUTF8(const char *utf8, uint32_t length, char **ansi) {
  return vlt::io::guarded([&]() -> int {
    if ((utf8 == nullptr && length != 0) || ansi == nullptr) return VLT_ERR_IO_INVALID_ARGUMENT;
    std::string_view text(utf8 == nullptr ? "" : utf8, length);
    text = text.substr(0, text.find('\0'));
    return copyChecked(text, ansi, nullptr);
  });
}

}  // extern "C"
