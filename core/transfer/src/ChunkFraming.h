// Reads the chunked transfer coding of a response body as it arrives: chunk sizes decide where
// each chunk's data ends and when the body is complete (the last chunk of size 0, the trailer
// lines, the empty line), so a receive that ends anywhere inside a chunk is never taken for the
// end, and data holding line ends comes through whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ChunkFraming {
 public:
  enum Status { kMore, kComplete, kMalformed };

  // text: everything received after the head so far; each call gets the earlier text again with
  // the new bytes appended, and reading continues where the last call stopped.
  Status feed(std::string_view text);
  // The data of the chunks read so far.
  const std::string &body() const { return m_body; }

 private:
  enum State { kSize, kData, kDataEnd, kTrailer, kDone, kBad };

  Status readSize(std::string_view line);

  State m_state = kSize;
  size_t m_position = 0;
  size_t m_remaining = 0;
  std::string m_body;
};
