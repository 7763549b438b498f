/*
 * Checks OMKUtil's hashing, key derivation, password rules and random codes against fixed
 * expectations. Most tests walk a table of cases, with SCOPED_TRACE naming the failing row and
 * hexOf turning binary results into comparable text. Password entries reach the utility as encoded
 * text, where the prefix \"0$\" introduces a plain entry. Failures are recognised by numeric
 * result and, for format and mismatch errors, also by the message left in the shared error state.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "OMKErrorState.h"
#include "OMKPKCS12Password.h"
#include "OMKUtil.h"
#include "keypad_encoder.h"
#include "omk/vlt_bin.h"

namespace {

using namespace std::string_literals;

// Iterating as unsigned char matters: a byte such as 0xE5 gives index 14, while a signed char
// could be negative and index before the table.
std::string hexOf(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string hexOf(const omk::ScopedBin &bin) {
  const auto b = bin.bytes();
  return hexOf(std::string_view(reinterpret_cast<const char *>(b.data()), b.size()));
}

// The second input has a zero byte in the middle and a length of three. Code that treated the text
// as a C string would hash only \"a\" and miss the digest.
TEST(UtilHashCode, IsSha256OfEveryByte) {
  OMKUtil util;
  const struct {
    std::string text;
    const char *digest;  // FIPS 180-2 example; `printf 'a\0b' | openssl dgst -sha256`
  } cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"a\0b"s, "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(hexOf(c.text));
    omk::ScopedBin digest;
    ASSERT_EQ(util.makeHashCode(c.text, digest.get()), 0);
    EXPECT_EQ(hexOf(digest), c.digest);
  }
}

// Expected bytes from OpenSSL's command line:
//   key=$(printf '%s' "$code""R3lay#7" | openssl dgst -sha256 -r | cut -c1-32)
//   printf "%s" "$code" | openssl enc -aes-128-cbc -K $key -iv $(printf OmmicaRelayPkcs1 | xxd -p)
TEST(UtilEncryptString, DerivesThePkcs12PasswordBothEndsShare) {
  OMKUtil util;
  const struct {
    std::string code;
    const char *derived;
  } cases[] = {
      {"123456789012", "571a96eb7181a9c3df2076a2a6a058b8"},
      {"000000000000", "c09829a44e893bbe1fe76e4b00ca502e"},
      {"a\0b"s, "5dae93eb3dcf641b9789f94f8e0a469b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(hexOf(c.code));
    // Calling twice shows the derivation is repeatable: no random salt or leftover state may enter
    // it, or two ends could not arrive at the same password. A twelve-byte code is padded to one
    // 16-byte block, hence 32 hex digits.
    for (int call = 0; call < 2; ++call) {
      std::string derived;
      ASSERT_EQ(util.encryptString(c.code, &derived), 0);
      EXPECT_EQ(hexOf(derived), c.derived);
    }
    std::string text;
    ASSERT_EQ(omk::makePKCS12PasswordText(util, c.code, text), 0);
    std::string upper = c.derived;
    for (char &ch : upper) ch = static_cast<char>(std::toupper(ch));
    EXPECT_EQ(text, upper) << "the binary password travels as upper-case hexadecimal";
  }
}

// As the rows show, flags 0 asks for ten bytes with a letter, a digit and a special character.
// 0x01 lowers the minimum to nine and 0x02 to eight; 0x10 requires a digit, 0x20 a letter and 0x40
// a special character. With 0x02 | 0x10, \"abcdefg1\" passes at eight bytes, while \"abcdef1\"
// fails at seven. Length counts bytes, and the Hangul bytes count neither as letters nor as
// special characters.
TEST(UtilPasswordFormat, FlagTable) {
  OMKUtil util;
  const std::string hangul3 = "\xED\x95\x9C\xEA\xB8\x80\xEB\xA1\x9C";  // three syllables, nine bytes
  const struct {
    int flags;
    std::string password;
    bool ok;
  } cases[] = {
      {0, "abcdefgh1!", true},
      {0, "abcdefg1!", false},    // nine bytes
      {0, "abcdefghi12", false},  // no special character
      {0, "abcdefgh1 ", true},    // a blank counts as special
      {0, "abcdefgh1\t", true},
      {0, "abcdefgh!!", false},   // no digit
      {0, "1234567!!!", false},   // no letter
      {0, "abcdefg1\"\\|", false},  // quote, backslash, bar are not special
      {0x01, "\"\"\"\"\"\"\"\"\"", true},  // nine bytes, any characters
      {0x01, "abcdefgh", false},
      {0x03, "abcdefgh", false},  // 0x01 wins: nine
      {0x03, "abcdefghi", true},
      {0x02, "abcdefgh", true},
      {0x02 | 0x10, "abcdefg1", true},
      {0x02 | 0x10, "abcdefgh", false},
      {0x02 | 0x10, "abcdef1", false},
      {0x10, "123456789", false},  // ten bytes without 0x01 or 0x02
      {0x10, "1234567890", true},
      {0x20, "1234567890", false},
      {0x20, "123456789z", true},
      {0x40, "abcdefghij", false},
      {0x40, "abcdefghi?", true},
      {0x70, "Abcdefg1_x", true},
      {-1, "x", true},
      {0, hangul3 + "1", false},  // ten bytes: no letter, no special character
      {0x10, hangul3 + "1", true},
      {0x10 | 0x20, hangul3 + "1", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + c.password);
    const std::string text = "0$" + c.password;
    // A null second entry skips the comparison, so only the format rule can decide the result.
    const int result = util.checkPasswordWithSecureInput(text.c_str(), nullptr, true, c.flags);
    EXPECT_EQ(result, c.ok ? 0 : 450007);
    if (!c.ok) {
      EXPECT_EQ(getErrorState()->lastMessage, "The password format is invalid");
    }
  }
}

// Result 450006 means the entries differ, 450007 that the format is refused, and -1 that an entry
// could not be decoded. The mismatch is reported even with the format check off, as the \"lengths
// differ\" row shows.
TEST(UtilCheckPassword, EntriesMustMatch) {
  OMKUtil util;
  // Eleven bytes with letters, a digit and special characters, so the text also passes the format
  // check that its row turns on.
  const std::string keypad = omk::test::makeKeypadText("same Pass1!").text();
  const struct {
    const char *name;
    std::string first;
    const char *second;
    bool checkFormat;
    int result;
  } cases[] = {
      {"keypad and plain entries agree", keypad, "0$same Pass1!", true, 0},
      {"one byte differs", "0$abcdefgh1!", "0$abcdefgh2!", true, 450006},
      {"lengths differ", "0$abcdefgh1!", "0$abcdefgh1!x", false, 450006},
      {"no second entry, format checked", "0$short", nullptr, true, 450007},
      {"no second entry, format not checked", "0$short", nullptr, false, 0},
      {"first entry does not decode", "4$x", "0$x", true, -1},
      {"second entry does not decode", "0$abcdefgh1!", "9$x", true, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(util.checkPasswordWithSecureInput(c.first.c_str(), c.second, c.checkFormat, 0), c.result);
    if (c.result == 450006) {
      EXPECT_EQ(getErrorState()->lastMessage, "The password do not equal");
    }
  }
}

TEST(UtilAuthenticationCode, TwelveDecimalDigits) {
  OMKUtil util;
  std::set<std::string> codes;
  for (int i = 0; i < 20; ++i) {
    std::string code;
    ASSERT_EQ(util.makeRandomAuthenticationCode(&code), 0);
    // The exact size also requires leading zeros to be kept: a small number must still fill twelve
    // places.
    ASSERT_EQ(code.size(), 12u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    codes.insert(code);
  }
  // The set drops duplicates, so a repeat would leave fewer than 20. Twenty codes form 190 pairs;
  // with 10^12 equally likely values, a chance repeat has odds of about 2 in 10^10.
  EXPECT_EQ(codes.size(), 20u) << "codes repeat";
}

}  // namespace
