/*
 * Checks the Base64, hex and UTF-8 conversions in both directions. Good input must survive the
 * round trip, and malformed input must give the specific error code and leave the caller's output
 * as it was. ScopedBin and VltText hold most of the results, while raw pointers are used where the
 * test has to see that nothing was stored.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VortaAcIO.h"
#include "omk/vlt_bin.h"

namespace {

// An empty buffer has a null value, which must not reach the std::string constructor.
std::string bytesText(const VLT_BIN &b) {
  return b.value == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(b.value), b.length);
}

// Vectors of RFC 4648, section 10.
TEST(CodecTest, Base64Vectors) {
  // The rows run through all three remainders: one byte left over ends in two padding signs, two
  // bytes in one, none in no padding.
  const struct {
    const char *plain, *encoded;
  } rows[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.plain);
    omk::ScopedBin in;
    ASSERT_EQ(VLT_BIN_Set(in.get(), reinterpret_cast<const unsigned char *>(row.plain), std::strlen(row.plain)), 0);
    omk::VltText text;
    ASSERT_EQ(VLT_BinToBase64(in.get(), text.out()), 0);
    EXPECT_EQ(text.view(), row.encoded);
    omk::ScopedBin out;
    ASSERT_EQ(VLT_Base64ToBin(row.encoded, out.get()), 0);
    EXPECT_EQ(bytesText(*out.get()), row.plain);
  }
  // Every byte value survives, and line breaks inside the text are skipped.
  omk::ScopedBin all;
  unsigned char bytes[256];
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(VLT_BIN_Set(all.get(), bytes, sizeof bytes), 0);
  omk::VltText text;
  ASSERT_EQ(VLT_BinToBase64(all.get(), text.out()), 0);
  std::string wrapped(text.view());
  // The 256 bytes encode to 344 characters. The first break goes in after 64 and shifts the rest
  // by two, so position 130 is 64 + 2 + 64, the end of the second line. The second break also
  // carries a space.
  wrapped.insert(64, "\r\n").insert(130, "\n ");
  omk::ScopedBin back;
  ASSERT_EQ(VLT_Base64ToBin(wrapped.c_str(), back.get()), 0);
  EXPECT_EQ(bytesText(*back.get()), bytesText(*all.get()));
  ASSERT_EQ(VLT_Base64ToBin("Zm8=\r\n", back.get()), 0);  // padding before the last line break
  EXPECT_EQ(bytesText(*back.get()), "fo");
}

TEST(CodecTest, Base64RefusesMalformedText) {
  // The texts have too little or too much padding, characters after the padding, or characters
  // outside the alphabet. The last two use the minus and underscore of the URL-safe variant, which
  // is not accepted.
  for (const char *bad : {"Zg=", "Zg", "Z===", "====", "Zm9v!A==", "Zg==Zg==", "Z=g=", "Zm9-", "Zm9_"}) {
    SCOPED_TRACE(bad);
    omk::ScopedBin out;
    // A byte put in beforehand makes it visible whether a refused decode touches the buffer.
    const unsigned char keep = 7;
    ASSERT_EQ(VLT_BIN_Set(out.get(), &keep, 1), 0);
    EXPECT_EQ(VLT_Base64ToBin(bad, out.get()), VLT_ERR_IO_BAD_BASE64);
    EXPECT_EQ(out->length, 1u) << "the buffer is left as it was";
  }
  omk::ScopedBin out;
  EXPECT_EQ(VLT_Base64ToBin(nullptr, out.get()), VLT_ERR_IO_INVALID_ARGUMENT);
  char *text = nullptr;
  EXPECT_EQ(VLT_BinToBase64(nullptr, &text), VLT_ERR_IO_INVALID_ARGUMENT);
}

TEST(CodecTest, HexRoundTripAndBadInput) {
  const unsigned char bytes[] = {0x00, 0x01, 0x7F, 0x80, 0xAB, 0xFF};
  omk::VltText hex;
  ASSERT_EQ(VLT_BinToHex(bytes, sizeof bytes, hex.out()), 0);
  EXPECT_EQ(hex.view(), "00017F80ABFF");

  // Encoding writes upper case, but decoding takes both. The expected strings give their length of
  // 6 explicitly, because their first byte is zero and would otherwise end the text.
  const struct {
    const char *text;
    std::string bytes;
  } good[] = {{"00017F80ABFF", std::string("\x00\x01\x7F\x80\xAB\xFF", 6)},
              {"00017f80abff", std::string("\x00\x01\x7F\x80\xAB\xFF", 6)},
              {"", ""}};
  for (const auto &row : good) {
    SCOPED_TRACE(row.text);
    unsigned char *out = nullptr;
    // Starting from 99 shows that the empty text really stores a length of 0.
    uint32_t length = 99;
    ASSERT_EQ(VLT_HexToBin(row.text, &out, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), length), row.bytes);
    VLT_free(out);
  }
  // An odd number of digits, a non-hex character, a blank at either end and a 0x prefix are all
  // refused. The last has an even length, so only its x gives it away.
  for (const char *bad : {"0", "ABC", "0G", "zz", " 00", "00 ", "0x00"}) {
    SCOPED_TRACE(bad);
    unsigned char *out = nullptr;
    uint32_t length = 99;
    EXPECT_EQ(VLT_HexToBin(bad, &out, &length), VLT_ERR_IO_BAD_HEX);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 99u);
  }
  // No bytes give an allocated empty text.
  omk::VltText empty;
  ASSERT_EQ(VLT_BinToHex(nullptr, 0, empty.out()), 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.view(), "");
  char *text = nullptr;
  EXPECT_EQ(VLT_BinToHex(nullptr, 3, &text), VLT_ERR_IO_INVALID_ARGUMENT);
}

// "한글 cert" and its first character in the ANSI code page: 949 on the Windows edition, UTF-8 on
// the emulated machine.
#ifdef _WIN32
const std::string kHangulAnsi = "\xC7\xD1\xB1\xDB cert", kFirstAnsi = "\xC7\xD1";
#else
const std::string kHangulAnsi = "\xED\x95\x9C\xEA\xB8\x80 cert", kFirstAnsi = "\xED\x95\x9C";
#endif

TEST(CodecTest, Utf8CodecsCheckTheText) {
  const std::string hangul = "\xED\x95\x9C\xEA\xB8\x80 cert";
  omk::VltText utf8;
  uint32_t length = 0;
  ASSERT_EQ(VLT_EncodeUTF8(kHangulAnsi.c_str(), utf8.out(), &length), 0);
  EXPECT_EQ(utf8.view(), hangul);
  EXPECT_EQ(length, hangul.size());
  omk::VltText ansi;
  // The given length bounds the input, not the terminator: the first three bytes are exactly one
  // Hangul character.
  ASSERT_EQ(VLT_DecodeUTF8(hangul.data(), 3, ansi.out()), 0);
  EXPECT_EQ(ansi.view(), kFirstAnsi);
  // A length that counts the terminating NUL is accepted.
  ASSERT_EQ(VLT_DecodeUTF8(hangul.c_str(), static_cast<uint32_t>(hangul.size() + 1), ansi.out()), 0);
  EXPECT_EQ(ansi.view(), kHangulAnsi);

  // This pointer is passed to all three refused calls and must still be null at the end.
  char *out = nullptr;
  // In UTF-8, 0xE9 announces a three-byte character, but the text ends right after it.
  EXPECT_EQ(VLT_EncodeUTF8("caf\xE9", &out, &length), VLT_ERR_IO_BAD_TEXT) << "a Latin-1 byte";
  EXPECT_EQ(VLT_DecodeUTF8(hangul.data(), 2, &out), VLT_ERR_IO_BAD_TEXT) << "cut inside a character";
  // The two bytes would decode to U+002F, which fits in one byte; UTF-8 allows only the shortest
  // form.
  EXPECT_EQ(VLT_DecodeUTF8("\xC0\xAF", 2, &out), VLT_ERR_IO_BAD_TEXT) << "an overlong slash";
  EXPECT_EQ(out, nullptr);
}

}  // namespace
