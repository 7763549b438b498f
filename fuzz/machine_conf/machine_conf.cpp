// machine.conf (INI) and registry.reg, the two text files of a machine profile a user or another
// program may have edited. Byte 0 picks the reader; the rest is the file. Every entry read comes from
// a line of the text, in order, with a lower-case section and trimmed key and value.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ini.h"
#include "registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
  std::vector<int> bad;
  if (data[0] & 1) {
    platform::detail::parseRegistry(text, bad);
    return 0;
  }
  int previous = 0;
  for (const platform::detail::IniEntry &e : platform::detail::parseIni(text, bad)) {
    if (e.line <= previous) std::abort();
    previous = e.line;
    for (char c : e.section)
      if (c >= 'A' && c <= 'Z') std::abort();
    if (platform::detail::trim(e.key) != e.key || platform::detail::trim(e.value) != e.value) std::abort();
  }
  return 0;
}
