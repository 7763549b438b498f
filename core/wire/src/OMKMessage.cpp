/*
 * Keeps a message as a map from field number to bytes and converts it to and from the
 * length-prefixed form. The setters and getters work on the map alone; the field count decides how
 * much serialize writes, and parse replaces both together. Storing a field does not raise the
 * count, so a field numbered at or above it can be read back locally but is not sent.
 */
#include "OMKMessage.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "omk/bytes.h"
#include "omk/vlt_bin.h"

namespace {

// getInt considers at most this many bytes of a field.
constexpr size_t kMaxNumberText = 15;

// Unlike isspace, this does not depend on the locale and is defined for bytes above 127, which a
// received field may contain.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int OMKMessage::setInt(int32_t n, int32_t value) {
  char text[16];
  // The longest value, "-2147483648", takes 11 characters, so the conversion cannot run out of
  // room. to_chars writes no terminating null, hence the length taken from result.ptr.
  const auto result = std::to_chars(std::begin(text), std::end(text), value);
  return setText(n, std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

int OMKMessage::setText(int32_t n, std::string_view text) {
  m_fields[n].assign(text.begin(), text.end());
  return 0;
}

int OMKMessage::setBytes(int32_t n, const VLT_BIN *bytes) {
  if (bytes == nullptr) return 0;
  return setBytes(n, omk::bytesOf(bytes));
}

int OMKMessage::setBytes(int32_t n, std::span<const uint8_t> bytes) {
  m_fields[n].assign(bytes.begin(), bytes.end());
  return 0;
}

int OMKMessage::getInt(int32_t n, int32_t &out) const {
  const auto field = m_fields.find(n);
  if (field == m_fields.end()) return OMK_WIRE_FIELD_ABSENT;
  // Blanks and sign count towards the 15 bytes, which bounds the digits that follow. The text "
  // -42x" skips two blanks, notes the sign, reads 42, stops at "x" and yields -42.
  const size_t length = std::min(field->second.size(), kMaxNumberText);
  const std::string_view text(reinterpret_cast<const char *>(field->second.data()), length);
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;  // at most 15 digits: no overflow
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (negative) value = -value;
  // Clamped rather than cut to 32 bits: "3000000000" gives 2147483647, where a bare cast would
  // give a negative number.
  out = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  return 0;
}

int OMKMessage::getText(int32_t n, std::string &out) const {
  const auto field = m_fields.find(n);
  if (field == m_fields.end()) return OMK_WIRE_FIELD_ABSENT;
  out.assign(field->second.begin(), field->second.end());
  return 0;
}

int OMKMessage::getBytes(int32_t n, VLT_BIN *out) const {
  const auto field = m_fields.find(n);
  // An empty field counts as absent only here; getInt gives 0 and getText an empty text for it,
  // both with status 0.
  if (field == m_fields.end() || field->second.empty()) return OMK_WIRE_FIELD_ABSENT;
  if (out == nullptr || VLT_BIN_Set(out, field->second.data(), static_cast<uint32_t>(field->second.size())) != 0) {
    return OMK_WIRE_NO_BUFFER;
  }
  return 0;
}

std::span<const uint8_t> OMKMessage::view(int32_t n) const {
  const auto field = m_fields.find(n);
  if (field == m_fields.end()) return {};
  // Points into the map without copying. parse swaps the whole map, so it ends the validity of
  // views taken earlier, whatever their field number.
  return field->second;
}

int OMKMessage::serialize(omk::SecretBytes &out) {
  omk::SecretBytes bytes;
  for (int32_t n = 0; n < m_fieldCount; ++n) {
    // operator[] inserts an empty field where none was stored, which is why serialize cannot be
    // const. The receiver therefore finds each number below the count.
    const omk::SecretBytes &field = m_fields[n];
    if (field.size() > kMaxFieldLength) return OMK_WIRE_NO_BUFFER;
    // High byte first: a field of 258 bytes gets the prefix 01 02. The limit checked above is what
    // makes two bytes enough.
    bytes.push_back(static_cast<uint8_t>(field.size() >> 8));
    bytes.push_back(static_cast<uint8_t>(field.size()));
    bytes.insert(bytes.end(), field.begin(), field.end());
  }
  out = std::move(bytes);
  return 0;
}

int OMKMessage::serialize(VLT_BIN *out) {
  omk::SecretBytes bytes;
  const int status = serialize(bytes);
  if (status != 0) return status;
  if (out == nullptr || VLT_BIN_Set(out, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) {
    return OMK_WIRE_NO_BUFFER;
  }
  return 0;
}

int OMKMessage::parse(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return OMK_WIRE_NOTHING_TO_PARSE;
  std::map<int32_t, omk::SecretBytes> fields;
  omk::ByteReader reader(bytes);
  int32_t count = 0;
  while (!reader.done()) {
    std::span<const uint8_t> field;
    if (!reader.prefixed(2, field)) return OMK_WIRE_MALFORMED;
    // Fields are numbered by position. The bytes 00 01 33 00 00 give field 0 the text "3", leave
    // field 1 empty and end with a count of 2.
    fields[count++].assign(field.begin(), field.end());
  }
  // Done only once the whole input has been read, so a malformed tail leaves the earlier fields
  // and count in place.
  m_fields = std::move(fields);
  m_fieldCount = count;
  return 0;
}

int OMKMessage::parse(const VLT_BIN *bytes) { return parse(omk::bytesOf(bytes)); }
