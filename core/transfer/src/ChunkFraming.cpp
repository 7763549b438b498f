/*
 * Decodes an HTTP chunked body step by step as text arrives. A state machine goes from size line
 * to data to the CRLF after it, and back to the next size line, until a zero size leads to the
 * trailer. State, position and remaining count persist between calls, so decoding resumes where
 * the text ran out.
 */
#include "ChunkFraming.h"

#include <cctype>

namespace {

// A size or trailer line longer than this is not HTTP.
constexpr size_t kMaxLine = 4096;
// Hex 40000000 is still accepted; 40000001 is refused.
constexpr size_t kMaxChunk = size_t{1} << 30;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ChunkFraming::Status ChunkFraming::readSize(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  size_t size = 0;
  size_t digits = 0;
  for (; at < line.size() && hexValue(line[at]) >= 0; ++at, ++digits) {
    // "1a" gives 1, then 1 * 16 + 10 = 26.
    size = size * 16 + static_cast<size_t>(hexValue(line[at]));
    if (size > kMaxChunk) return kMalformed;
  }
  // After the digits only blanks or a chunk extension (";name=value") may follow.
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (digits == 0 || (at < line.size() && line[at] != ';')) return kMalformed;
  m_remaining = size;
  m_state = size == 0 ? kTrailer : kData;
  return kMore;
}

// The text must be everything received so far, not just the new piece, because m_position counts
// from its start.
ChunkFraming::Status ChunkFraming::feed(std::string_view text) {
  for (;;) {
    switch (m_state) {
      case kDone:
        return kComplete;
      case kBad:
        return kMalformed;
      case kData: {
        const size_t available = text.size() - m_position;
        // With 5 bytes due and 3 available, 3 are appended and 2 stay due for the next call.
        const size_t take = available < m_remaining ? available : m_remaining;
        m_body.append(text.substr(m_position, take));
        m_position += take;
        m_remaining -= take;
        if (m_remaining != 0) return kMore;
        m_state = kDataEnd;
        break;
      }
      case kDataEnd:
        // The CRLF may arrive split, so nothing is consumed until both bytes are there.
        if (text.size() - m_position < 2) return kMore;
        if (text.substr(m_position, 2) != "\r\n") {
          m_state = kBad;
          break;
        }
        m_position += 2;
        m_state = kSize;
        break;
      case kSize:
      case kTrailer: {
        const size_t end = text.find("\r\n", m_position);
        if (end == std::string_view::npos) {
          if (text.size() - m_position > kMaxLine) m_state = kBad;
          if (m_state == kBad) break;
          return kMore;
        }
        const std::string_view line = text.substr(m_position, end - m_position);
        m_position = end + 2;
        if (m_state == kTrailer) {
          // Trailer fields are skipped; the empty line ends the body.
          if (line.empty()) m_state = kDone;
        } else if (readSize(line) == kMalformed) {
          m_state = kBad;
        }
        break;
      }
    }
  }
}
