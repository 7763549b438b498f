/*
 * Checks the bounded reader and the writer for big-endian, length-prefixed data. The reader must
 * refuse any read past its end and the writer must fill in nested length prefixes as they are
 * closed.
 */
#include "omk/bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteReaderTest, ReadsBigEndianAndStopsAtTheBound) {
  const std::vector<uint8_t> in = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  omk::ByteReader r(in);
  uint8_t a;
  uint16_t b;
  uint32_t c;
  ASSERT_TRUE(r.u8(a));
  ASSERT_TRUE(r.u16(b));
  ASSERT_TRUE(r.u24(c));
  EXPECT_EQ(a, 0x01);
  EXPECT_EQ(b, 0x0203);
  EXPECT_EQ(c, 0x040506u);
  uint16_t over;
  EXPECT_FALSE(r.u16(over)) << "one byte left, two asked";
  EXPECT_EQ(r.remaining(), 1u) << "a failed read consumes nothing";
  EXPECT_FALSE(r.done());
}

TEST(ByteReaderTest, LengthPrefixedFieldsAreBounded) {
  // Here prefix is the width of the length field in bytes. The last row announces 4294967295 bytes
  // with none following, which must fail without the length wrapping round.
  struct Case {
    std::vector<uint8_t> in;
    size_t prefix;
    bool ok;
    size_t length;
  } cases[] = {
      {{0x00, 0x02, 0xAA, 0xBB}, 2, true, 2},
      {{0x00, 0x03, 0xAA, 0xBB}, 2, false, 0},  // claims more than there is
      {{0x00}, 2, false, 0},                    // truncated prefix
      {{0x00, 0x00, 0x00}, 3, true, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 4, false, 0},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(testing::Message() << "case of " << t.in.size() << " bytes");
    omk::ByteReader r(t.in);
    // The span owns no bytes; it is a view, so the input has to outlive it.
    std::span<const uint8_t> field;
    EXPECT_EQ(r.prefixed(t.prefix, field), t.ok);
    if (t.ok) {
      EXPECT_EQ(field.size(), t.length);
    }
  }
}

TEST(ByteWriterTest, NestedPrefixesAndOverflow) {
  omk::ByteWriter w;
  w.u8(0x16);
  w.open(3);
  // Prefixes close innermost first. The inner one counts the 3 letters; the outer one counts those
  // plus the 2 prefix bytes, giving 5.
  w.open(2);
  w.text("abc");
  ASSERT_TRUE(w.close());
  ASSERT_TRUE(w.close());
  ASSERT_TRUE(w.ok());
  const std::vector<uint8_t> expected = {0x16, 0x00, 0x00, 0x05, 0x00, 0x03, 'a', 'b', 'c'};
  EXPECT_EQ(w.data(), expected);

  omk::ByteWriter small;
  small.open(1);
  // A one-byte prefix can express at most 255, so 256 bytes fail on close, and the writer stays
  // failed afterwards.
  small.bytes(std::vector<uint8_t>(256, 0));
  EXPECT_FALSE(small.close());
  EXPECT_FALSE(small.ok());
}

}  // namespace
