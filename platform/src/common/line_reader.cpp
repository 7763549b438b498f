#include "line_reader.h"

namespace platform::detail {

LineRead readLineOf(const std::function<bool(char &)> &readByte, std::string &line, std::size_t limit) {
  wipeText(line);
  line.reserve(limit);
  bool tooLong = false;
  for (;;) {
    char c = 0;
    const bool read = readByte(c);
    // The input may end without a line end after the last line (printf secret | ommica ...): the
    // bytes read are that line, as other tools that read a password from a pipe take them.
    if (!read && (!line.empty() || tooLong)) break;
    if (!read) {
      wipeText(line);
      return LineRead::kEnd;
    }
    if (c == '\n') break;
    if (line.size() >= limit) {
      tooLong = true;
      continue;
    }
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (tooLong) {
    wipeText(line);
    return LineRead::kTooLong;
  }
  return LineRead::kRead;
}

}  // namespace platform::detail
