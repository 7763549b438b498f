// A bounded DER reader and a small DER writer for the structures the PKI toolkit handles by hand
// (PKCS#8 encryption parameters, PKCS#12 safe contents, NPKI identifyData). C++ only; the test
// certificate generator and the tests build their structures with it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "omk/bytes.h"

namespace omk::der {

using Bytes = std::vector<uint8_t>;
using Span = std::span<const uint8_t>;

enum Tag : uint8_t {
  kBoolean = 0x01,
  kInteger = 0x02,
  kBitString = 0x03,
  kOctetString = 0x04,
  kNull = 0x05,
  kOid = 0x06,
  kUtf8String = 0x0c,
  kPrintableString = 0x13,
  kIa5String = 0x16,
  kBmpString = 0x1e,
  kSequence = 0x30,
  kSet = 0x31,
};
constexpr uint8_t contextTag(unsigned n, bool constructed) {
  return static_cast<uint8_t>(0x80 | (constructed ? 0x20 : 0) | n);
}

// One element at a time; every getter checks its bound. Definite lengths only, single-byte tags.
class Reader {
 public:
  Reader() = default;
  explicit Reader(Span data) : in_(data) {}

  // The next element: its tag, its contents and (optionally) the whole encoded element.
  bool any(uint8_t &tag, Span &contents, Span *whole = nullptr);
  // The next element, which must carry this tag.
  bool expect(uint8_t tag, Span &contents, Span *whole = nullptr);
  bool expect(uint8_t tag, Reader &inner);
  // Takes the next element only when it carries this tag; false (nothing taken) otherwise.
  bool optional(uint8_t tag, Span &contents, bool &present);
  bool peek(uint8_t &tag) const;
  // A non-negative INTEGER that fits 64 bits.
  bool unsignedInt(uint64_t &value);

  bool done() const { return in_.done(); }
  Span rest() const { return in_.rest(); }

 private:
  omk::ByteReader in_;
};

// The whole first element of data (its tag, length and contents), ignoring what follows it.
bool firstElement(Span data, Span &element);

// Builders.
Bytes tlv(uint8_t tag, Span contents);
Bytes concat(std::initializer_list<Span> parts);
Bytes sequence(std::initializer_list<Span> parts);
Bytes unsignedInt(uint64_t value);
Bytes octetString(Span contents);
Bytes null();

// Object identifiers: the contents octets of a dotted text, and the encoded element.
Bytes oidContents(std::string_view dotted);
Bytes oid(std::string_view dotted);
// The dotted text of OID contents octets (empty when malformed).
std::string oidText(Span contents);

inline Span span(const Bytes &b) { return {b.data(), b.size()}; }
inline bool equal(Span a, Span b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }
// True when OID contents octets are those of the dotted text, encoded byte for byte.
inline bool isOid(Span contents, std::string_view dotted) { return equal(contents, span(oidContents(dotted))); }

}  // namespace omk::der
