/*
 * Checks the QC_ hash and HMAC calls for MD5, SHA-1 and HAS-160. The calls follow a fixed order:
 * Init, a number of Updates, then Final, which writes the digest and wipes the state. digestHex
 * wraps that sequence and can cut the input into pieces, so one expected digest also tests the
 * buffering between updates. Expectations come from published vectors, the rhash program, or HMAC
 * rebuilt by hand from the plain hash. Other tests cover copied states, wiping and refused
 * arguments.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VortaAcCrypto.h"
#include "hex_bytes.h"

using omk::test::bytesOf;
using omk::test::hex;

namespace {

// Hashes the data in pieces of the given sizes and returns upper-case hex. The cuts affect only
// how the bytes are delivered, so the result must be the same for any list of them.
std::string digestHex(int algorithm, const std::vector<uint8_t> &data, std::initializer_list<size_t> cuts = {}) {
  QC_HASH_STATE state;
  EXPECT_EQ(QC_Hash_Init(&state, algorithm), 0);
  size_t at = 0;
  for (size_t cut : cuts) {
    // Clamped to what remains, so a cut list may be longer than the data. With three bytes and
    // cuts 1, 62, 3 the pieces are 1, 2 and 0 bytes.
    size_t n = std::min(cut, data.size() - at);
    EXPECT_EQ(QC_Hash_Update(&state, data.data() + at, static_cast<uint32_t>(n)), 0);
    at += n;
  }
  // Delivers the rest, which may be nothing. For empty input the vector's pointer may be null, so
  // Update has to accept null with length zero.
  EXPECT_EQ(QC_Hash_Update(&state, data.data() + at, static_cast<uint32_t>(data.size() - at)), 0);
  uint8_t digest[QC_MAX_DIGEST_LENGTH];
  // Goes in as the buffer's capacity and comes back as the digest size.
  uint32_t length = sizeof digest;
  EXPECT_EQ(QC_Hash_Final(&state, digest, &length), 0);
  EXPECT_EQ(length, QC_Hash_Length(algorithm));
  return hex(digest, length);
}

// Repeatable test bytes, reduced modulo 256: 7, 38, 69 and so on. As 31 is odd, the sequence
// repeats only after 256 bytes, so misplaced or swapped 64-byte blocks change the digest.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 31 + 7);
  return out;
}

// A directory that lives as long as the object; the destructor deletes it with its contents, also
// when an ASSERT leaves the test early.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "qc_hash_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of a local
    // string.
    path = mkdtemp(t.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Returns the command's standard output, or an empty string if it cannot be started. The exit
// status is not reported, so callers must judge the text itself.
std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  return out;
}

}  // namespace

// Published vectors: RFC 1321 (MD5), FIPS 180 (SHA-1), and the HAS-160 standard's own.
TEST(QcHash, PublishedVectors) {
  const std::string million(1000000, 'a');
  const struct {
    int algorithm;
    std::string input;
    const char *digest;
  } cases[] = {
      {QC_HASH_MD5, "", "D41D8CD98F00B204E9800998ECF8427E"},
      {QC_HASH_MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
      {QC_HASH_SHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {QC_HASH_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {QC_HASH_HAS160, "", "307964EF34151D37C8047ADEC7AB50F4FF89762D"},
      {QC_HASH_HAS160, "abc", "975E810488CF2A3D49838478124AFCE4B1C78804"},
      {QC_HASH_HAS160, "abcdefghijklmnopqrstuvwxyz", "596185C9AB6703D0D0DBB98702BC0F5729CD1D3C"},
      {QC_HASH_HAS160, million, "D6AD6F0608B878DA9B87999C2525CC84F4C9F18D"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.algorithm) + " over " + std::to_string(c.input.size()) + " bytes");
    EXPECT_EQ(digestHex(c.algorithm, bytesOf(c.input)), c.digest);
    // Fed in uneven pieces, across block boundaries.
    EXPECT_EQ(digestHex(c.algorithm, bytesOf(c.input), {1, 62, 3, 64, 130}), c.digest);
  }
}

// rhash is an independent HAS-160: lengths around the padding boundaries and over several blocks.
TEST(QcHash, Has160AgreesWithRhash) {
  TempDir dir;
  // Padding adds one byte and an 8-byte length: 55 + 1 + 8 fills a 64-byte block exactly, while 56
  // needs a second block. 119 and 120 are the same boundary one block later.
  for (size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4099}) {
    SCOPED_TRACE(n);
    const auto data = pattern(n);
    const auto file = dir.path / ("in" + std::to_string(n));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before rhash reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(n));
    std::string expected = run("rhash --has160 -p '%{has160}' '" + file.string() + "'");
    // The digest is 20 bytes, so 40 digits with no newline. This also stops the test with a clear
    // message when rhash is absent or prints an error.
    ASSERT_EQ(expected.size(), 40u) << "rhash gave: " << expected;
    // rhash's digits are raised to upper case to match the output of hex().
    for (char &ch : expected) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(digestHex(QC_HASH_HAS160, data, {7, 50, 70}), expected);
  }
}

// A running state copied byte for byte continues independently of the original.
TEST(QcHash, CopiedStateContinuesIndependently) {
  for (int algorithm : {QC_HASH_MD5, QC_HASH_SHA1, QC_HASH_HAS160}) {
    SCOPED_TRACE(algorithm);
    // 100 bytes are one full block and 36 buffered bytes, so the copy has to carry both the
    // chaining values and the partial block.
    const auto head = pattern(100);
    QC_HASH_STATE state;
    ASSERT_EQ(QC_Hash_Init(&state, algorithm), 0);
    ASSERT_EQ(QC_Hash_Update(&state, head.data(), 100), 0);
    QC_HASH_STATE copy;
    // This works only while the state is plain data: a pointer to its own buffer would leave the
    // copy tied to the original.
    std::memcpy(&copy, &state, sizeof state);

    // sizeof counts the terminating zero too, so \"second\" adds seven bytes. The comparison below
    // uses the same sizes.
    const uint8_t tailA[] = "first continuation";
    const uint8_t tailB[] = "second";
    uint8_t a[QC_MAX_DIGEST_LENGTH], b[QC_MAX_DIGEST_LENGTH];
    uint32_t la = sizeof a, lb = sizeof b;
    ASSERT_EQ(QC_Hash_Update(&state, tailA, sizeof tailA), 0);
    ASSERT_EQ(QC_Hash_Update(&copy, tailB, sizeof tailB), 0);
    // The copy is finished first, so its wipe would spoil the original's digest if the two shared
    // anything.
    ASSERT_EQ(QC_Hash_Final(&copy, b, &lb), 0);
    ASSERT_EQ(QC_Hash_Final(&state, a, &la), 0);

    // Hashes head and tail afresh in one run, giving the digest that a continued state must reach.
    auto whole = [&](const uint8_t *tail, size_t n) {
      std::vector<uint8_t> all = head;
      all.insert(all.end(), tail, tail + n);
      return digestHex(algorithm, all);
    };
    EXPECT_EQ(hex(a, la), whole(tailA, sizeof tailA));
    EXPECT_EQ(hex(b, lb), whole(tailB, sizeof tailB));
  }
}

// A finished hash or HMAC leaves no byte of its state behind, and a wipe clears exactly its range.
TEST(QcHash, FinishingWipesTheState) {
  // 150 is two blocks of 64 and 22 bytes over.
  const auto data = pattern(150);  // leaves a partial block buffered
  const uint8_t key[] = "a key of some length";
  uint8_t out[QC_MAX_DIGEST_LENGTH];
  for (int algorithm : {QC_HASH_MD5, QC_HASH_SHA1, QC_HASH_HAS160}) {
    SCOPED_TRACE(algorithm);
    QC_HASH_STATE hash;
    uint32_t n = sizeof out;
    ASSERT_EQ(QC_Hash_Init(&hash, algorithm), 0);
    ASSERT_EQ(QC_Hash_Update(&hash, data.data(), static_cast<uint32_t>(data.size())), 0);
    ASSERT_EQ(QC_Hash_Final(&hash, out, &n), 0);
    // Compares the whole object, so padding and unused buffer bytes must be zero as well.
    const std::vector<uint8_t> zeroHash(sizeof hash, 0);
    EXPECT_EQ(std::memcmp(&hash, zeroHash.data(), sizeof hash), 0);

    QC_HMAC_STATE hmac;
    // Final has overwritten n with the digest length, so it is set back to the full capacity.
    n = sizeof out;
    ASSERT_EQ(QC_HMAC_Init(&hmac, key, sizeof key, algorithm), 0);
    ASSERT_EQ(QC_HMAC_Update(&hmac, data.data(), static_cast<uint32_t>(data.size())), 0);
    ASSERT_EQ(QC_HMAC_Final(&hmac, out, &n), 0);
    const std::vector<uint8_t> zeroHmac(sizeof hmac, 0);
    EXPECT_EQ(std::memcmp(&hmac, zeroHmac.data(), sizeof hmac), 0);
  }
  for (size_t offset : {0u, 1u, 3u}) {
    for (size_t length : {1u, 7u, 8u, 37u, 136u}) {
      // Five bytes after the range, and the offset bytes before it, act as guards. With offset 3
      // and length 7 the vector has 15 bytes: 3 to 9 must become zero, while 0 to 2 and 10 to 14
      // keep 0xA5.
      std::vector<uint8_t> bytes(offset + length + 5, 0xA5);
      QC_Memory_Wipe(bytes.data() + offset, length);
      for (size_t i = 0; i < bytes.size(); ++i) {
        const bool inside = i >= offset && i < offset + length;
        ASSERT_EQ(bytes[i], inside ? 0 : 0xA5) << "offset " << offset << ", length " << length << ", byte " << i;
      }
    }
  }
}

TEST(QcHash, RefusesBadUse) {
  // Zeroed so that the Update before any successful Init meets a defined state and reports it as
  // not started.
  QC_HASH_STATE state{};
  uint8_t digest[QC_MAX_DIGEST_LENGTH];
  uint32_t length = sizeof digest;
  EXPECT_EQ(QC_Hash_Init(&state, 3), QC_ERR_UNKNOWN_ALGORITHM);
  EXPECT_EQ(QC_Hash_Update(&state, digest, 1), QC_ERR_BAD_STATE);  // never started
  ASSERT_EQ(QC_Hash_Init(&state, QC_HASH_SHA1), 0);
  // SHA-1 needs 20 bytes, so this is one too few.
  length = 19;
  EXPECT_EQ(QC_Hash_Final(&state, digest, &length), QC_ERR_BUFFER_TOO_SMALL);
  // The error names the null pointer and not a bad state, so the refused Final above must have
  // left the hash running.
  EXPECT_EQ(QC_Hash_Update(&state, nullptr, 5), QC_ERR_INVALID_ARGUMENT);
  // An unknown algorithm has length zero, not an error code.
  EXPECT_EQ(QC_Hash_Length(7), 0u);
}

// RFC 2202 (HMAC-MD5 and HMAC-SHA1), including keys longer than a block.
TEST(QcHmac, Rfc2202Vectors) {
  const struct {
    int algorithm;
    std::vector<uint8_t> key;
    std::string data;
    const char *mac;
  } cases[] = {
      {QC_HASH_MD5, std::vector<uint8_t>(16, 0x0b), "Hi There", "9294727A3638BB1C13F48EF8158BFC9D"},
      {QC_HASH_MD5, bytesOf("Jefe"), "what do ya want for nothing?", "750C783E6AB0B503EAA86E310A5DB738"},
      {QC_HASH_MD5, std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6B1AB7FE4BD7BF8F0B62E6CE61B9D0CD"},
      {QC_HASH_SHA1, std::vector<uint8_t>(20, 0x0b), "Hi There", "B617318655057264E28BC0B6FB378C8EF146BE00"},
      {QC_HASH_SHA1, bytesOf("Jefe"), "what do ya want for nothing?", "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
      {QC_HASH_SHA1, std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "AA4AE5E15272D00E95705637CE8A3B55ED402112"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.data);
    QC_HMAC_STATE state;
    ASSERT_EQ(QC_HMAC_Init(&state, c.key.data(), static_cast<uint32_t>(c.key.size()), c.algorithm), 0);
    // A keyed state is reusable by copy, as the record layer uses it.
    QC_HMAC_STATE copy = state;
    const auto data = bytesOf(c.data);
    // Both states must give the same code, although the first is finished, and thereby wiped,
    // before the second starts.
    for (QC_HMAC_STATE *s : {&state, &copy}) {
      // Splitting after three bytes checks that the message may arrive in parts; \"Hi There\" goes
      // in as 3 and 5.
      ASSERT_EQ(QC_HMAC_Update(s, data.data(), 3), 0);
      ASSERT_EQ(QC_HMAC_Update(s, data.data() + 3, static_cast<uint32_t>(data.size() - 3)), 0);
      uint8_t mac[QC_MAX_DIGEST_LENGTH];
      uint32_t length = sizeof mac;
      ASSERT_EQ(QC_HMAC_Final(s, mac, &length), 0);
      EXPECT_EQ(hex(mac, length), c.mac);
    }
  }
}

// No published HMAC-HAS-160 vectors exist to our knowledge: check the construction over the
// vector-checked hash.
TEST(QcHmac, Has160FollowsTheHmacConstruction) {
  // HMAC(K, m) = H((K ^ opad) || H((K ^ ipad) || m)) with the key zero-padded to 64 bytes.
  const std::vector<uint8_t> key = pattern(20);
  const std::vector<uint8_t> message = bytesOf("record to authenticate");
  // Starting from full blocks of the pad byte does the zero-padding: positions 20 to 63 have no
  // key byte and stay 0x36 or 0x5c.
  std::vector<uint8_t> ipad(64, 0x36), opad(64, 0x5c);
  for (size_t i = 0; i < key.size(); ++i) {
    ipad[i] ^= key[i];
    opad[i] ^= key[i];
  }
  std::vector<uint8_t> inner = ipad;
  inner.insert(inner.end(), message.begin(), message.end());
  // Turned back from hex because the outer hash takes the 20 raw digest bytes, making its input 64
  // + 20 = 84 bytes.
  const auto innerDigest = omk::test::unhex(digestHex(QC_HASH_HAS160, inner));
  std::vector<uint8_t> outer = opad;
  outer.insert(outer.end(), innerDigest.begin(), innerDigest.end());

  QC_HMAC_STATE state;
  ASSERT_EQ(QC_HMAC_Init(&state, key.data(), 20, QC_HASH_HAS160), 0);
  ASSERT_EQ(QC_HMAC_Update(&state, message.data(), static_cast<uint32_t>(message.size())), 0);
  uint8_t mac[QC_MAX_DIGEST_LENGTH];
  uint32_t length = sizeof mac;
  ASSERT_EQ(QC_HMAC_Final(&state, mac, &length), 0);
  EXPECT_EQ(hex(mac, length), digestHex(QC_HASH_HAS160, outer));
}
