// The numbered-field message that the envelope carries between the core and the relay.
//
// Serialised, a message is its fields 0 to fieldCount-1 in order, each a 2-byte big-endian length
// and that many bytes; nothing before, between or after. Numbers travel as decimal text, texts as
// their bytes, binary data (PKCS#7, PKCS#12) as raw DER. Field bytes are wiped when they go: a
// message carries PKCS#12 files and authentication hash codes.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "OMKWireStatus.h"
#include "VortaAcIO.h"
#include "omk/secret.h"

class OMKMessage {
 public:
  // A field holds at most this many bytes; a longer one makes serialize fail.
  static constexpr size_t kMaxFieldLength = 0xFFFF;

  // Requests are made with field count 5, so they always carry fields 0 to 4.
  explicit OMKMessage(int32_t fieldCount = 0) : m_fieldCount(fieldCount) {}

  int32_t fieldCount() const { return m_fieldCount; }

  // Store field n (replacing it). setInt writes the decimal text ("%d"). A null buffer stores
  // nothing. Always 0.
  int setInt(int32_t n, int32_t value);
  int setText(int32_t n, std::string_view text);
  int setBytes(int32_t n, const VLT_BIN *bytes);
  int setBytes(int32_t n, std::span<const uint8_t> bytes);

  // Absent field: OMK_WIRE_FIELD_ABSENT and out unchanged. getInt reads at most the first 15
  // bytes: leading blanks, an optional sign, then digits up to the first non-digit (none gives 0);
  // a value beyond 32 bits is clamped.
  int getInt(int32_t n, int32_t &out) const;
  int getText(int32_t n, std::string &out) const;
  // out (the caller's buffer) receives a copy; an empty field also gives OMK_WIRE_FIELD_ABSENT.
  int getBytes(int32_t n, VLT_BIN *out) const;
  // The stored bytes themselves (empty when absent), valid until the field changes.
  std::span<const uint8_t> view(int32_t n) const;

  // Fields 0 to fieldCount-1; an absent one is created empty. OMK_WIRE_NO_BUFFER when a field is
  // longer than kMaxFieldLength or no buffer is had.
  int serialize(omk::SecretBytes &out);
  int serialize(VLT_BIN *out);
  // Replaces the message with the fields of a serialised one, numbered from 0: fieldCount becomes
  // their number. OMK_WIRE_NOTHING_TO_PARSE for no bytes, OMK_WIRE_MALFORMED when a length runs
  // past the end; the message is unchanged on failure.
  int parse(std::span<const uint8_t> bytes);
  int parse(const VLT_BIN *bytes);

 private:
  int32_t m_fieldCount;
  std::map<int32_t, omk::SecretBytes> m_fields;
};
