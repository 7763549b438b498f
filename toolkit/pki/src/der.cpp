/*
 * Reads and writes DER elements. The typed reads of Reader all end in Reader::any, which checks
 * the header and the bounds and returns spans into the input, so that input must outlive them. The
 * writers work from the inside out: contents are built first and tlv puts the tag and length in
 * front. OIDs are converted between dotted text and contents octets.
 */
#include "omk/der.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace omk::der {

// Outputs are set only on success, but a failed read may already have consumed part of the header,
// so the reader should be abandoned then. Tags with number 31 or more, which take further octets,
// are refused. Length octets 82 01 2C give n = 2 and a length of 300.
bool Reader::any(uint8_t &tag, Span &contents, Span *whole) {
  const Span start = in_.rest();
  uint8_t first = 0, lead = 0;
  if (!in_.u8(first) || (first & 0x1f) == 0x1f || !in_.u8(lead)) return false;
  uint64_t length = lead;
  if (lead & 0x80) {
    const size_t n = lead & 0x7f;
    // Indefinite lengths (n == 0) are not DER; more than four length bytes is beyond any input.
    if (n == 0 || n > 4) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = 0;
      if (!in_.u8(b)) return false;
      v = (v << 8) | b;
    }
    length = v;
  }
  if (!in_.bytes(static_cast<size_t>(length), contents)) return false;
  tag = first;
  if (whole != nullptr) *whole = start.first(start.size() - in_.remaining());
  return true;
}

bool Reader::expect(uint8_t tag, Span &contents, Span *whole) {
  uint8_t got = 0;
  // Peeking first leaves the reader in place on a mismatch.
  if (!peek(got) || got != tag) return false;
  return any(got, contents, whole);
}

bool Reader::expect(uint8_t tag, Reader &inner) {
  Span contents;
  if (!expect(tag, contents)) return false;
  inner = Reader(contents);
  return true;
}

// Absence is a success with present false; false is returned only when the tag is there but its
// element is malformed.
bool Reader::optional(uint8_t tag, Span &contents, bool &present) {
  uint8_t got = 0;
  present = false;
  if (!peek(got) || got != tag) return true;
  present = true;
  return any(got, contents);
}

bool Reader::peek(uint8_t &tag) const {
  if (in_.empty()) return false;
  tag = in_.rest()[0];
  return true;
}

bool Reader::unsignedInt(uint64_t &value) {
  Span c;
  // A set top bit means a negative INTEGER, which has no unsigned value.
  if (!expect(kInteger, c) || c.empty() || (c[0] & 0x80)) return false;
  while (c.size() > 1 && c[0] == 0) c = c.subspan(1);
  // Counted after the leading zeros are gone, as a value of 2^63 or more takes nine octets with
  // its sign octet.
  if (c.size() > 8) return false;
  uint64_t v = 0;
  for (uint8_t b : c) v = (v << 8) | b;
  value = v;
  return true;
}

bool firstElement(Span data, Span &element) {
  Reader r(data);
  uint8_t tag = 0;
  Span contents;
  return r.any(tag, contents, &element);
}

Bytes tlv(uint8_t tag, Span contents) {
  Bytes out;
  out.reserve(contents.size() + 6);
  out.push_back(tag);
  const size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    uint8_t digits[8];
    size_t count = 0;
    // Collected lowest octet first and written in reverse: 300 becomes 82 01 2C.
    for (size_t v = n; v != 0; v >>= 8) digits[count++] = static_cast<uint8_t>(v);
    out.push_back(static_cast<uint8_t>(0x80 | count));
    for (size_t i = count; i > 0; --i) out.push_back(digits[i - 1]);
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes concat(std::initializer_list<Span> parts) {
  Bytes out;
  for (Span p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes sequence(std::initializer_list<Span> parts) {
  const Bytes body = concat(parts);
  return tlv(kSequence, span(body));
}

Bytes unsignedInt(uint64_t value) {
  Bytes c;
  do {
    c.insert(c.begin(), static_cast<uint8_t>(value));
    value >>= 8;
  } while (value != 0);
  // Keeps the value positive: 128 is written as 02 02 00 80.
  if (c[0] & 0x80) c.insert(c.begin(), 0);
  return tlv(kInteger, span(c));
}

Bytes octetString(Span contents) { return tlv(kOctetString, contents); }

Bytes null() { return {kNull, 0}; }

Bytes oidContents(std::string_view dotted) {
  std::vector<uint64_t> arcs;
  while (!dotted.empty()) {
    const size_t dot = dotted.find('.');
    const std::string_view part = dotted.substr(0, dot);
    uint64_t v = 0;
    std::from_chars(part.data(), part.data() + part.size(), v);
    arcs.push_back(v);
    dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
  }
  Bytes out;
  if (arcs.size() < 2) return out;
  // Writes base 128, high group first, with the top bit set on all but the last octet: 840 becomes
  // 86 48.
  auto put = [&out](uint64_t v) {
    uint8_t groups[10];
    size_t count = 0;
    do {
      groups[count++] = static_cast<uint8_t>(v & 0x7f);
      v >>= 7;
    } while (v != 0);
    for (size_t i = count; i > 0; --i) out.push_back(static_cast<uint8_t>(groups[i - 1] | (i > 1 ? 0x80 : 0)));
  };
  // The first two arcs share one number: 1.2 gives 42.
  put(arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return out;
}

Bytes oid(std::string_view dotted) {
  const Bytes c = oidContents(dotted);
  return tlv(kOid, span(c));
}

std::string oidText(Span contents) {
  std::string out;
  uint64_t v = 0;
  bool first = true;
  size_t groups = 0;
  for (uint8_t b : contents) {
    // Nine groups are 63 bits, so v cannot overflow.
    if (++groups > 9) return {};
    v = (v << 7) | (b & 0x7f);
    if (b & 0x80) continue;
    if (first) {
      // The first arc is at most 2, so 42 reads as 1.2 and 96 as 2.16.
      const uint64_t top = v < 80 ? v / 40 : 2;
      out = std::to_string(top) + "." + std::to_string(v - top * 40);
      first = false;
    } else {
      out += "." + std::to_string(v);
    }
    v = 0;
    groups = 0;
  }
  if (contents.empty() || (contents.back() & 0x80)) return {};
  return out;
}

}  // namespace omk::der
