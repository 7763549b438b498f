/*
 * Splits the head of a received response into status code, reason phrase and headers, and records
 * where the body starts. The receive loop appends the text first and calls parseHead once the
 * empty line has arrived; getHeader then reads the map that parseHead filled. The header length
 * stays -1 until the empty line is reached, so a failed parse leaves no body offset.
 */
#include "OMKInetResponse.h"

#include "OMKInetURL.h"

bool OMKInetResponse::parseHead() {
  const std::string_view text = m_received;
  m_headerLength = -1;
  if (text.find("\r\n\r\n") == std::string_view::npos) return false;

  // The status line: version, code and reason separated by blanks. A line without a reason
  // phrase still ends at its own line end, so the first header line is not lost.
  const size_t statusEnd = text.find("\r\n");
  const size_t firstSpace = text.find(' ');
  if (firstSpace == std::string_view::npos || firstSpace > statusEnd) return false;
  size_t secondSpace = text.find(' ', firstSpace + 1);
  // Covers both a missing second blank (npos is larger than any offset) and one found in a later
  // header line. For "HTTP/1.1 200\r\n" the blank is at 8 and the line end at 12, so the code is
  // the three characters from 9.
  if (secondSpace > statusEnd) secondSpace = statusEnd;
  m_statusCode = static_cast<int>(omk::inet::leadingDecimal(text.substr(firstSpace + 1, secondSpace - firstSpace - 1)));
  m_reasonPhrase = secondSpace < statusEnd ? text.substr(secondSpace + 1, statusEnd - secondSpace - 1) : "";

  size_t position = statusEnd + 2;
  for (;;) {
    const size_t end = text.find("\r\n", position);
    if (end == std::string_view::npos) return false;
    const std::string_view line = text.substr(position, end - position);
    position = end + 2;
    if (line.empty()) {
      // position is already past the empty line's "\r\n", so the length counts the whole head with
      // its terminator.
      m_headerLength = static_cast<int>(position);
      return true;
    }
    size_t split = line.find(": ");
    size_t valueAt = split + 2;
    if (split == std::string_view::npos) {
      split = line.find(':');
      if (split == std::string_view::npos) return false;
      // Accepts "Name:value" without a blank; this also replaces the valueAt computed from npos
      // above.
      valueAt = split + 1;
    }
    m_headers.emplace(std::string(line.substr(0, split)), std::string(line.substr(valueAt)));
  }
}

int OMKInetResponse::getHeader(std::string_view name, std::string &value) const {
  if (name.empty()) return -1;
  const auto found = m_headers.find(name);
  // value is left untouched when the header is missing.
  if (found == m_headers.end()) return -1;
  value = found->second;
  return 0;
}
