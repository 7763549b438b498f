#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "OMKMessage.h"
#include "hex_bytes.h"
#include "omk/vlt_bin.h"

namespace {

using omk::test::bytesOf;
using omk::test::hex;

std::string serialized(OMKMessage &message) {
  omk::SecretBytes bytes;
  EXPECT_EQ(message.serialize(bytes), 0);
  return hex(bytes);
}

TEST(Message, RequestSerialisesEveryFieldUpToItsCountAbsentOnesEmpty) {
  OMKMessage request(5);
  request.setInt(0, 3);
  request.setText(2, "AB");
  EXPECT_EQ(serialized(request), "0001" "33" "0000" "0002" "4142" "0000" "0000");
}

TEST(Message, FieldsBeyondTheCountStayOffTheWire) {
  OMKMessage request(2);
  request.setText(1, "x");
  request.setText(2, "never sent");
  EXPECT_EQ(serialized(request), "0000" "000178");
}

TEST(Message, BinaryFieldsKeepZeroBytesAndRoundTrip) {
  OMKMessage original(3);
  const std::vector<uint8_t> der = {0x30, 0x00, 0x00, 0xFF};
  original.setBytes(1, der);
  original.setText(2, "450001");
  omk::SecretBytes wire;
  ASSERT_EQ(original.serialize(wire), 0);

  OMKMessage parsed;
  ASSERT_EQ(parsed.parse(wire), 0);
  EXPECT_EQ(parsed.fieldCount(), 3);
  omk::ScopedBin bytes;
  ASSERT_EQ(parsed.getBytes(1, bytes.get()), 0);
  EXPECT_EQ(hex(bytes.bytes()), "300000FF");
  int32_t code = 0;
  EXPECT_EQ(parsed.getInt(2, code), 0);
  EXPECT_EQ(code, 450001);
}

TEST(Message, ParseRefusesWhatIsNotAWholeMessageAndKeepsTheOldOne) {
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
    int status;
  } cases[] = {
      {"nothing", {}, OMK_WIRE_NOTHING_TO_PARSE},
      {"half a length", {0x00}, OMK_WIRE_MALFORMED},
      {"length past the end", {0x00, 0x03, 'a', 'b'}, OMK_WIRE_MALFORMED},
      {"second field cut", {0x00, 0x01, 'a', 0x00, 0x02, 'b'}, OMK_WIRE_MALFORMED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OMKMessage message(1);
    message.setText(0, "kept");
    EXPECT_EQ(message.parse(c.bytes), c.status);
    std::string text;
    EXPECT_EQ(message.getText(0, text), 0);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(message.fieldCount(), 1);
  }
}

TEST(Message, ParseCountsEmptyFields) {
  OMKMessage message;
  ASSERT_EQ(message.parse(std::vector<uint8_t>{0, 0, 0, 0, 0, 1, '7'}), 0);
  EXPECT_EQ(message.fieldCount(), 3);
  std::string text = "x";
  EXPECT_EQ(message.getText(0, text), 0);
  EXPECT_EQ(text, "");
}

TEST(Message, GetIntReadsTheLeadingNumberOfTheFirstFifteenBytes) {
  const struct {
    const char *text;
    int32_t value;
  } cases[] = {
      {"17", 17},
      {"  -42 apples", -42},
      {"+5", 5},
      {"no digits", 0},
      {"", 0},
      {"0000000000000012345", 1},  // only "000000000000001" is read
      {"99999999999999", INT32_MAX},
      {"-99999999999999", INT32_MIN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    OMKMessage message(1);
    message.setText(0, c.text);
    int32_t value = 12345;
    EXPECT_EQ(message.getInt(0, value), 0);
    EXPECT_EQ(value, c.value);
  }
}

TEST(Message, AbsentFieldsLeaveTheOutputAlone) {
  OMKMessage message(5);
  message.setText(4, "");
  int32_t value = 7;
  EXPECT_EQ(message.getInt(3, value), OMK_WIRE_FIELD_ABSENT);
  EXPECT_EQ(value, 7);
  std::string text = "unchanged";
  EXPECT_EQ(message.getText(3, text), OMK_WIRE_FIELD_ABSENT);
  EXPECT_EQ(text, "unchanged");
  omk::ScopedBin bytes;
  EXPECT_EQ(message.getBytes(3, bytes.get()), OMK_WIRE_FIELD_ABSENT);
  // An empty field is a text, but no binary data.
  EXPECT_EQ(message.getText(4, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(message.getBytes(4, bytes.get()), OMK_WIRE_FIELD_ABSENT);
  EXPECT_EQ(bytes->length, 0u);
  // setBytes without a buffer stores nothing.
  message.setBytes(1, static_cast<const VLT_BIN *>(nullptr));
  EXPECT_EQ(message.getText(1, text), OMK_WIRE_FIELD_ABSENT);
}

TEST(Message, AFieldOverSixtyFiveKilobytesCannotBeSerialised) {
  OMKMessage message(1);
  message.setBytes(0, std::vector<uint8_t>(OMKMessage::kMaxFieldLength, 'x'));
  omk::SecretBytes bytes;
  ASSERT_EQ(message.serialize(bytes), 0);
  EXPECT_EQ(bytes.size(), OMKMessage::kMaxFieldLength + 2);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);

  message.setBytes(0, std::vector<uint8_t>(OMKMessage::kMaxFieldLength + 1, 'x'));
  bytes.assign({1, 2, 3});
  EXPECT_EQ(message.serialize(bytes), OMK_WIRE_NO_BUFFER);
  EXPECT_EQ(bytes.size(), 3u);
}

}  // namespace
