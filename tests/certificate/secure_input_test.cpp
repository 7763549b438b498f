/*
 * Checks the decoding of secure input texts, from the cipher underneath up to the password that
 * comes out. The cipher tests compare key derivation and ARIA with known vectors. The decoder
 * tests go through decode(), which hands a text to OMKSecureInput and returns the result with a
 * copy of the password. Most start from a keypad text made by the encoder, change one of its parts
 * and turn it back into text. Where a failure should leave a trace, the log of a temporary profile
 * is searched for it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "KeypadCipher.h"
#include "OMKErrorState.h"
#include "OMKSecureInput.h"
#include "PADCoreWrapper.h"
#include "keypad_encoder.h"
#include "logged_machine.h"

namespace {

using omk::test::KeypadText;

struct Decoded {
  int result;
  std::string password;
};

// Expects an allocated text on failure as well as on success, copies it and frees it, so callers
// compare plain values. A null text is reported as a failure but still yields an empty password,
// which keeps the rest of the test running.
Decoded decode(const char *secureText) {
  unsigned char *plain = nullptr;
  const int result = OMKSecureInput::getPassword(secureText, &plain);
  EXPECT_NE(plain, nullptr) << "the out text is always set";
  Decoded d{result, plain == nullptr ? "" : reinterpret_cast<const char *>(plain)};
  std::free(plain);
  return d;
}

std::vector<uint8_t> fromHex(const std::string &hex) {
  std::vector<uint8_t> out;
  // Takes two digits at a time, so "f92b" gives f9 and 2b; a single digit left at the end is
  // dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> sequence(std::size_t n, int start = 0) {
  std::vector<uint8_t> out(n);
  // The cast keeps the low eight bits, so a sequence running past ff goes on at 00.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i);
  return out;
}

// The key of the seed 00 01 .. 1f: SHA-256 applied 256 times, as Python's hashlib computes it.
TEST(KeypadCipher, KeyIsSha256Applied256Times) {
  const auto seed = sequence(32);
  std::array<uint8_t, 32> key{};
  ASSERT_TRUE(omk::keypad::deriveKey(std::span<const uint8_t, 32>(seed.data(), 32), key));
  EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.end()),
            fromHex("8814420b5e0dfb13cdf4b48ef3daab3ed27ea1ee75d0b586d6e8cd0a5970de49"));
}

// RFC 5794, appendix A.3 (256-bit key); with a zero IV the first CBC block is the bare cipher.
TEST(KeypadCipher, AriaMeetsRfc5794Vector) {
  const auto key = sequence(32);
  const std::vector<uint8_t> iv(16, 0);
  const auto ciphertext = fromHex("f92bd7c79fb72e2f2b8f80c1972d24fc");
  omk::SecretBytes plain;
  ASSERT_EQ(omk::keypad::ariaCbcDecrypt(std::span<const uint8_t, 32>(key.data(), 32),
                                        std::span<const uint8_t, 16>(iv.data(), 16), ciphertext, plain),
            omk::keypad::kDecryptOk);
  EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.end()), fromHex("00112233445566778899aabbccddeeff"));
}

TEST(SecureInput, PlainAndMalformedTexts) {
  omk::test::LoggedMachine machine(0);
  // A null or empty text counts as an empty password, not as an error. Only the first dollar sign
  // separates the type from the content, which is why "0$a$b" gives "a$b", while "0$" with nothing
  // after it is refused.
  const struct {
    const char *text;
    int result;
    const char *password;
    int marker;  // 0: no FATAL line
  } cases[] = {
      {nullptr, 0, "", 0},
      {"", 0, "", 0},
      {"0$secret pw", 0, "secret pw", 0},
      {"0$a$b", 0, "a$b", 0},
      {"0$", -1, "", 47},
      {"8", -1, "", 47},
      {"4$anything", -1, "", 86},
      {"5$x", -1, "", 59},
      {"x$abc", -1, "", 59},
      {"-8$abc", -1, "", 59},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
    const std::string before = machine.log();
    const Decoded d = decode(c.text);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.password, c.password);
    // The log only grows during the test, so cutting off its earlier length leaves just the lines
    // this row caused.
    const std::string added = machine.log().substr(before.size());
    if (c.marker == 0) {
      EXPECT_EQ(added.find("[FATAL]"), std::string::npos) << added;
    } else {
      const std::string m = std::to_string(c.marker);
      // The marker is expected twice in the line, once after the file name and once as the
      // message's own number.
      EXPECT_NE(added.find("[FATAL][OMKSecureInput.cpp][" + m + "][OMKSecureInput::getPassword] [" + m + "][KKK]"),
                std::string::npos)
          << added;
    }
  }
  EXPECT_EQ(getErrorState()->lastCode, 0) << "decoding records nothing";
}

TEST(SecureInput, KeypadTextsDecodeToTheTypedPassword) {
  const std::string everyPrintable = [] {
    std::string s;
    // Runs from '!' to '~', 94 characters without the blank, which the code below splits into two
    // halves of 47. The loop variable stops at 0x7f, which still fits a signed char.
    for (char c = 0x21; c < 0x7f; ++c) s += c;
    return s;
  }();
  const std::string passwords[] = {
      "a",
      "correct horse battery",
      "  leading and trailing blanks  ",
      "Pa$$w0rd!{}[]\\\"'|`~",
      everyPrintable.substr(0, 47),
      everyPrintable.substr(47),
      std::string(1023, 'k'),  // the longest the buffer holds
  };
  for (const std::string &password : passwords) {
    SCOPED_TRACE(password);
    const KeypadText text = omk::test::makeKeypadText(password);
    const Decoded d = decode(text.text().c_str());
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.password, password);
  }
}

TEST(SecureInput, HexDigitsInEitherCase) {
  KeypadText text = omk::test::makeKeypadText("MiXeD 123");
  std::string s = text.text();
  // The text ends in the hex of a 32-byte seed, a 16-byte IV and the ciphertext, two digits a
  // byte: with 96 bytes of ciphertext that is 2 * 144 = 288 digits. Only this tail is put in lower
  // case, because case carries meaning in the scrambled characters before it.
  const std::size_t hexStart = s.size() - 2 * (32 + 16 + text.ciphertext.size());
  for (std::size_t i = hexStart; i < s.size(); ++i) s[i] = static_cast<char>(std::tolower(s[i]));
  EXPECT_EQ(decode(s.c_str()).password, "MiXeD 123");
}

// In CBC a change to the second-to-last ciphertext block shows in the last plaintext byte.
TEST(SecureInput, AlteredCiphertextGivesTwo) {
  omk::test::LoggedMachine machine(0);
  const KeypadText original = omk::test::makeKeypadText("password");
  ASSERT_EQ(original.ciphertext.size(), 96u) << "95 characters and one padding byte";
  for (uint8_t flip : {0x01, 0x10, 0x80}) {  // last byte 0, 17, 129
    SCOPED_TRACE(static_cast<int>(flip));
    KeypadText altered = original;
    // In 96 bytes this is index 79, the end of the fifth block. CBC XORs it into byte 95, the
    // single padding byte 01, which turns into 00, 11 or 81 hex; none of these is a valid padding
    // length for 16-byte blocks.
    altered.ciphertext[altered.ciphertext.size() - 17] ^= flip;
    const Decoded d = decode(altered.text().c_str());
    EXPECT_EQ(d.result, 2);
    EXPECT_EQ(d.password, "");
  }
  EXPECT_EQ(machine.countLines("[FATAL][OMKSecureInput.cpp][124][OMKSecureInput::getPassword] [2][KKK aResult]"), 3);
}

TEST(SecureInput, ScrambledCharacterOutsideTheAlphabetEndsThePassword) {
  const KeypadText base = omk::test::makeKeypadText("abcd");
  // '@' is scrambled index 96 and 'X' index 95, beyond the 95 alphabet positions; bytes of 0x80
  // or more are never characters.
  for (const std::string bad : {"@", "X", "\x80", "\xff"}) {
    SCOPED_TRACE(bad);
    KeypadText text = base;
    // The bad character goes in after two good ones, so the decoder still reports success but
    // returns "ab" and drops the "cd" that follows.
    text.scrambled.insert(2, bad);
    const Decoded d = decode(text.text().c_str());
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.password, "ab");
  }
}

// Texts the keypad never makes: each fails with the decoder's result, never reads past a buffer.
TEST(SecureInput, OversizedOrDamagedKeypadTexts) {
  omk::test::LoggedMachine machine(0);
  const KeypadText good = omk::test::makeKeypadText("pw");
  const std::string goodText = good.text();
  // Seed and IV make 48 bytes, so this cuts off the whole hex tail for the rows that put their own
  // front part before it.
  const std::string hex = goodText.substr(goodText.size() - 2 * (48 + good.ciphertext.size()));

  KeypadText longest = good;
  // One character more than the 1023 that the test above decodes, so the limit is checked from
  // both sides.
  longest.scrambled = std::string(1024, 'k');
  KeypadText shortAlphabet = good;
  shortAlphabet.ciphertext =
      omk::test::encryptKeypadAlphabet(omk::test::printableAlphabet().substr(0, 94), good.seed, good.iv);
  KeypadText noCiphertext = good;
  noCiphertext.ciphertext.clear();
  KeypadText partBlock = good;
  // One byte less leaves 95, which is not a multiple of the 16-byte block.
  partBlock.ciphertext.pop_back();

  // Damage to the layout gives -1, while a well-formed text whose alphabet can't be recovered
  // gives 2. The huge count has 20 digits and exceeds even an unsigned 64-bit number. The row cut
  // to 94 digits holds 47 bytes, one short of seed and IV.
  const struct {
    std::string name;
    std::string text;
    int result;
  } cases[] = {
      {"n of 1024", longest.text(), -1},
      {"n far beyond the text", "8$99999999999999999999$" + hex, -1},
      {"fewer characters than n", "8$5$ab", -1},
      {"n not decimal", "8$two$ab" + hex, -1},
      {"no second dollar", "8$" + hex, -1},
      {"odd count of hex digits", goodText + "0", -1},
      {"a digit that is not hex", goodText.substr(0, goodText.size() - 1) + "g", -1},
      {"shorter than seed and IV", "8$2$" + good.scrambled + hex.substr(0, 94), -1},
      {"no ciphertext", noCiphertext.text(), 2},
      {"ciphertext not whole blocks", partBlock.text(), 2},
      {"alphabet of 94 characters", shortAlphabet.text(), 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.text.c_str());
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.password, "");
  }
  // The counts follow the table: three rows end with 2 and eight with -1, and each must log
  // exactly one line. A row added above changes one of these numbers.
  EXPECT_EQ(machine.countLines("[2][KKK aResult]"), 3);
  EXPECT_EQ(machine.countLines("[KKK]"), 8);
}

// Random damage anywhere in a keypad text: the decoder answers with one of its results and an
// allocated text, and the sanitizers see no read or write outside a buffer.
TEST(SecureInput, DamagedTextsStayInsideTheirBuffers) {
  const std::string good = omk::test::makeKeypadText("p4ss word").text();
  // The fixed seed makes each run repeat the same damage, and the trace shows the text that
  // failed.
  std::mt19937 random(20100304);
  for (int round = 0; round < 3000; ++round) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        // The new value lies between 1 and 255; a zero would end the C string there and hide the
        // rest of the damaged text from the decoder.
        case 0: text[at] = static_cast<char>(1 + random() % 255); break;
        case 1: text.erase(at, 1 + random() % 8); break;
        default: text.insert(at, std::string(1 + random() % 40, "0123456789$AF"[random() % 13]));
      }
      // An erase can remove everything, and the next edit takes a remainder by the text's size,
      // which must not be zero.
      if (text.empty()) text = "8$";
    }
    SCOPED_TRACE(text);
    const Decoded d = decode(text.c_str());
    // Damage may leave a text that still decodes, for instance with another character swapped in,
    // so 0 is allowed with whatever password comes out.
    EXPECT_TRUE(d.result == 0 || d.result == -1 || d.result == 2) << d.result;
    if (d.result != 0) {
      EXPECT_EQ(d.password, "");
    }
  }
}

TEST(PADCoreWrapper, EveryOperationIsUnsupported) {
  omk::test::LoggedMachine machine(1);
  PADCoreWrapper pad;
  // A marker address that is compared but never dereferenced: if a call wrote to its out
  // parameter, even a null, the comparison below would notice.
  char *untouched = reinterpret_cast<char *>(0x1);
  char first[] = "a";
  char second[] = "b";
  EXPECT_EQ(pad.makeRandomKeypadID(&untouched), -1);
  EXPECT_EQ(pad.makeIndex(first, second, &untouched), -1);
  EXPECT_EQ(pad.setTimeOutSeconds(30), -1);
  EXPECT_EQ(untouched, reinterpret_cast<char *>(0x1));
  EXPECT_EQ(machine.countLines("[ERROR]"), 3);
  EXPECT_EQ(machine.countLines("[-1][not support VortaKeyPad API]"), 3);
  // The refusals show up in the log and the return value only; the shared error state must stay as
  // it was.
  EXPECT_EQ(getErrorState()->lastCode, 0);
  EXPECT_TRUE(getErrorState()->codeHistory.empty());
}

}  // namespace
