#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "crypto/codes.h"
#include "crypto/protection.h"
#include "hex_bytes.h"
#include "reference_record.h"

using namespace omk::ssl::crypto;
using omk::test::hex;
using omk::test::ReferenceRecord;
namespace codes = omk::ssl::codes;

namespace {

constexpr uint8_t kApplicationData = 23;
constexpr uint16_t kTls10 = 0x0301;
constexpr uint16_t kSsl30 = 0x0300;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 13);
  return out;
}

uint16_t wireVersion(Version v) { return v == Version::Tls10 ? kTls10 : kSsl30; }

// One side's secrets for a suite.
struct Secrets {
  std::vector<uint8_t> mac, key, iv;
  explicit Secrets(const SuiteParams &s, uint8_t seed = 0x21)
      : mac(pattern(s.macLength, seed)),
        key(pattern(s.exportable ? 16 : s.keyMaterial, static_cast<uint8_t>(seed + 1))),
        iv(pattern(s.ivLength, static_cast<uint8_t>(seed + 2))) {}
};

struct Direction {
  const SuiteParams &suite;
  Version version;
  Secrets secrets;
  RecordProtection writer, reader;
  Direction(uint16_t code, Version v) : suite(*findSuite(code)), version(v), secrets(suite) {
    EXPECT_EQ(writer.init(v, suite, secrets.mac, secrets.key, secrets.iv), codes::kOk);
    EXPECT_EQ(reader.init(v, suite, secrets.mac, secrets.key, secrets.iv), codes::kOk);
  }
  ReferenceRecord reference(bool encrypt) const {
    return ReferenceRecord(version, suite, secrets.mac, secrets.key, secrets.iv, encrypt);
  }
  std::vector<uint8_t> protect(const std::vector<uint8_t> &fragment, uint8_t type = kApplicationData) {
    std::vector<uint8_t> out;
    EXPECT_EQ(writer.protect(type, wireVersion(version), fragment, out), codes::kOk);
    return out;
  }
  int unprotect(std::vector<uint8_t> record, std::vector<uint8_t> *plain = nullptr, uint8_t type = kApplicationData,
                int recordVersion = -1) {
    size_t length = 0;
    int rc = reader.unprotect(type, recordVersion < 0 ? wireVersion(version) : static_cast<uint16_t>(recordVersion),
                              record, length);
    if (plain != nullptr) plain->assign(record.begin(), record.begin() + static_cast<ptrdiff_t>(length));
    return rc;
  }
};

// What each suite protects its records with, written out here rather than read from the suite
// table, so that the reference shows a wrong cipher, block size or MAC hash in the table.
const struct {
  uint16_t code;
  int cipher;
  uint8_t blockSize;
  int macHash;
} kSuitesWithProtection[] = {
    {0x0003, QC_CIPHER_RC4, 1, QC_HASH_MD5},         {0x0004, QC_CIPHER_RC4, 1, QC_HASH_MD5},
    {0x0005, QC_CIPHER_RC4, 1, QC_HASH_SHA1},        {0x0009, QC_CIPHER_DES, 8, QC_HASH_SHA1},
    {0x000A, QC_CIPHER_3DES_EDE, 8, QC_HASH_SHA1},   {0x002F, QC_CIPHER_AES128, 16, QC_HASH_SHA1},
    {0x0096, QC_CIPHER_SEED, 16, QC_HASH_SHA1},      {0x010A, QC_CIPHER_SEED, 16, QC_HASH_HAS160},
};

std::string name(uint16_t code, Version v) {
  char text[32];
  snprintf(text, sizeof text, "0x%04X %s", code, v == Version::Tls10 ? "TLS 1.0" : "SSL 3.0");
  return text;
}

}  // namespace

// Every suite and version: the records equal those of an independent EVP-based protector, record
// after record (so CBC chaining, RC4 streams and sequence numbers agree), and read back.
TEST(RecordProtection, MatchesIndependentProtectorAndReadsBack) {
  for (const auto &s : kSuitesWithProtection) {
    for (Version v : {Version::Ssl30, Version::Tls10}) {
      SCOPED_TRACE(name(s.code, v));
      Direction d(s.code, v);
      SuiteParams expected = d.suite;
      expected.cipher = s.cipher;
      expected.blockSize = s.blockSize;
      expected.macHash = s.macHash;
      ReferenceRecord reference(v, expected, d.secrets.mac, d.secrets.key, d.secrets.iv, true);
      uint64_t count = 0;
      for (size_t length : {0, 1, 100, 1000, 16347}) {
        SCOPED_TRACE(length);
        const auto fragment = pattern(length, static_cast<uint8_t>(length));
        const auto record = d.protect(fragment);
        EXPECT_EQ(hex(record), hex(reference.protect(kApplicationData, wireVersion(v), fragment)));
        EXPECT_LE(record.size(), fragment.size() + d.writer.overhead());
        std::vector<uint8_t> plain;
        ASSERT_EQ(d.unprotect(record, &plain), codes::kOk);
        EXPECT_EQ(plain, fragment);
        EXPECT_EQ(d.reader.sequence(), ++count);
      }
    }
  }
}

// Under TLS 1.0 the record's own version is what the MAC covers; records of another version in
// between (no peer should send them, nothing stops one) keep the CBC chain and sequence running.
TEST(RecordProtection, RecordsOfAnotherVersionKeepTheChain) {
  for (uint16_t code : {0x002F, 0x000A}) {
    SCOPED_TRACE(name(code, Version::Tls10));
    Direction d(code, Version::Tls10);
    ReferenceRecord reference = d.reference(true);
    for (uint16_t recordVersion : {0x0301, 0x0302, 0x0301, 0x0303, 0x0300}) {
      SCOPED_TRACE(recordVersion);
      const auto fragment = pattern(70, static_cast<uint8_t>(recordVersion));
      std::vector<uint8_t> record;
      ASSERT_EQ(d.writer.protect(kApplicationData, recordVersion, fragment, record), codes::kOk);
      EXPECT_EQ(hex(record), hex(reference.protect(kApplicationData, recordVersion, fragment)));
      std::vector<uint8_t> plain;
      ASSERT_EQ(d.unprotect(record, &plain, kApplicationData, recordVersion), codes::kOk);
      EXPECT_EQ(plain, fragment);
    }
  }
}

// 100 bytes and a 20-byte MAC leave 120, a whole number of 8-byte blocks: the padding-length byte
// needs a block of its own, so 7 padding bytes of value 7 and the byte 7 follow (128 bytes).
TEST(RecordProtection, ThreeDesPadsAHundredByteFragmentToTheNextBlock) {
  Direction d(0x000A, Version::Tls10);
  const auto record = d.protect(pattern(100, 1));
  ASSERT_EQ(record.size(), 128u);
  const auto plain = d.reference(false).cipher(record);
  EXPECT_EQ(hex(plain).substr(240), "0707070707070707");
}

// Records sealed with a chosen padding and a sound MAC: TLS 1.0 takes any sound padding of up to
// 255 bytes; SSL 3.0 takes any padding bytes but refuses a length of a block or more.
TEST(RecordProtection, PaddingLengthsAcceptedAndRefused) {
  const struct {
    Version version;
    size_t padding;
    bool soundBytes;
    int expected;
  } cases[] = {
      {Version::Tls10, 0, true, codes::kOk},          {Version::Tls10, 1, true, codes::kOk},
      {Version::Tls10, 15, true, codes::kOk},         {Version::Tls10, 16, true, codes::kOk},
      {Version::Tls10, 100, true, codes::kOk},        {Version::Tls10, 255, true, codes::kOk},
      {Version::Tls10, 7, false, codes::kBadRecordMac}, {Version::Tls10, 255, false, codes::kBadRecordMac},
      {Version::Ssl30, 0, true, codes::kOk},          {Version::Ssl30, 15, false, codes::kOk},
      {Version::Ssl30, 16, true, codes::kRecordDecryptFailed},
      {Version::Ssl30, 255, true, codes::kRecordDecryptFailed},
  };
  for (const auto &c : cases) {
    for (size_t extraBlocks : {0, 3}) {
      SCOPED_TRACE(name(0x002F, c.version) + " padding " + std::to_string(c.padding) + (c.soundBytes ? "" : " unsound") +
                   " data blocks +" + std::to_string(extraBlocks));
      Direction d(0x002F, c.version);
      ReferenceRecord reference = d.reference(true);
      const size_t length = (16 - (20 + c.padding + 1) % 16) % 16 + 16 * extraBlocks;
      const auto fragment = pattern(length, 9);
      std::vector<uint8_t> plain = fragment;
      const auto mac = reference.mac(kApplicationData, wireVersion(c.version), fragment);
      plain.insert(plain.end(), mac.begin(), mac.end());
      for (size_t i = 0; i < c.padding; ++i) {
        // An unsound padding differs in one byte in the middle (any byte under SSL 3.0).
        plain.push_back(c.soundBytes || i != c.padding / 2 ? static_cast<uint8_t>(c.padding) : uint8_t{0xAA});
      }
      plain.push_back(static_cast<uint8_t>(c.padding));
      std::vector<uint8_t> out;
      EXPECT_EQ(d.unprotect(reference.cipher(plain), &out), c.expected);
      if (c.expected == codes::kOk) {
        EXPECT_EQ(out, fragment);
      }
    }
  }
}

// Under TLS 1.0 a padding length reaching past the record is a bad padding like any other: the
// same code as a bad MAC, not a different one that would tell the two apart.
TEST(RecordProtection, PaddingLengthPastTheRecordFailsAsABadMac) {
  for (Version v : {Version::Tls10, Version::Ssl30}) {
    SCOPED_TRACE(name(0x002F, v));
    Direction d(0x002F, v);
    ReferenceRecord reference = d.reference(true);
    const auto fragment = pattern(11, 3);
    std::vector<uint8_t> plain = fragment;
    const auto mac = reference.mac(kApplicationData, wireVersion(v), fragment);
    plain.insert(plain.end(), mac.begin(), mac.end());
    plain.push_back(200);  // 11 + 20 + 1 = 32 bytes, claiming 200 bytes of padding
    EXPECT_EQ(d.unprotect(reference.cipher(plain)),
              v == Version::Tls10 ? codes::kBadRecordMac : codes::kRecordDecryptFailed);
  }
}

TEST(RecordProtection, TamperedRecordsFail) {
  using Tamper = std::function<void(Direction &, std::vector<uint8_t> &, uint8_t &, int &)>;
  const struct {
    const char *what;
    Tamper tamper;
    int tls, ssl3;
  } cases[] = {
      {"first ciphertext byte", [](Direction &, std::vector<uint8_t> &r, uint8_t &, int &) { r[0] ^= 1; },
       codes::kBadRecordMac, codes::kBadRecordMac},
      // Flips the last plaintext byte, the padding length.
      {"byte before the last block", [](Direction &d, std::vector<uint8_t> &r, uint8_t &, int &) {
         r[r.size() - d.suite.blockSize - 1] ^= 1; }, codes::kBadRecordMac, codes::kBadRecordMac},
      {"last ciphertext byte", [](Direction &, std::vector<uint8_t> &r, uint8_t &, int &) { r.back() ^= 0x80; },
       codes::kBadRecordMac, codes::kRecordDecryptFailed},
      {"other content type", [](Direction &, std::vector<uint8_t> &, uint8_t &type, int &) { type = 22; },
       codes::kBadRecordMac, codes::kBadRecordMac},
      // Only the TLS 1.0 MAC covers the record's version.
      {"other record version", [](Direction &, std::vector<uint8_t> &, uint8_t &, int &version) { version = 0x0302; },
       codes::kBadRecordMac, codes::kOk},
      {"replayed record", [](Direction &d, std::vector<uint8_t> &r, uint8_t &, int &) {
         ASSERT_EQ(d.unprotect(r), codes::kOk); }, codes::kBadRecordMac, codes::kBadRecordMac},
  };
  for (const auto &c : cases) {
    for (Version v : {Version::Tls10, Version::Ssl30}) {
      SCOPED_TRACE(name(0x002F, v) + ": " + c.what);
      Direction d(0x002F, v);
      auto record = d.protect(pattern(100, 5));
      uint8_t type = kApplicationData;
      int version = -1;
      c.tamper(d, record, type, version);
      EXPECT_EQ(d.unprotect(record, nullptr, type, version), v == Version::Tls10 ? c.tls : c.ssl3);
    }
  }
}

TEST(RecordProtection, TamperedStreamRecordsFail) {
  for (Version v : {Version::Tls10, Version::Ssl30}) {
    SCOPED_TRACE(name(0x0005, v));
    Direction d(0x0005, v);
    auto record = d.protect(pattern(50, 5));
    record[49] ^= 4;
    EXPECT_EQ(d.unprotect(record), codes::kBadRecordMac);
  }
}

TEST(RecordProtection, FragmentsTooShortOrNotWholeBlocks) {
  const struct {
    uint16_t suite;
    size_t length;
    int expected;
  } cases[] = {
      {0x002F, 0, codes::kMallocFailed},   {0x002F, 16, codes::kMallocFailed},
      {0x002F, 33, codes::kCryptoLibFailed}, {0x000A, 12, codes::kCryptoLibFailed},
      {0x0005, 19, codes::kMallocFailed},  {0x0004, 0, codes::kMallocFailed},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(name(c.suite, Version::Tls10) + " " + std::to_string(c.length) + " bytes");
    Direction d(c.suite, Version::Tls10);
    EXPECT_EQ(d.unprotect(pattern(c.length, 1)), c.expected);
  }
}

TEST(RecordProtection, SuitesWithoutAProtectionPath) {
  for (uint16_t code : {0x0001, 0x0002}) {
    SCOPED_TRACE(code);
    const SuiteParams &suite = *findSuite(code);
    RecordProtection p;
    EXPECT_EQ(p.init(Version::Tls10, suite, pattern(suite.macLength, 1), {}, {}), codes::kUnknownCipher);
    EXPECT_FALSE(p.active());
    std::vector<uint8_t> out;
    EXPECT_EQ(p.protect(kApplicationData, kTls10, pattern(5, 1), out), codes::kInvalidInput);
  }
  RecordProtection p;
  const SuiteParams &aes = *findSuite(0x002F);
  EXPECT_EQ(p.init(Version::Tls10, aes, pattern(20, 1), pattern(15, 1), pattern(16, 1)), codes::kInvalidInput);
}

// Keys derived for a connection: what the client writes, a reader armed with the client's
// secrets opens; one armed with the server's does not. A moved protector keeps its RC4 stream.
TEST(RecordProtection, DerivedKeysPairUpByWritingSide) {
  const std::vector<uint8_t> master = pattern(48, 7), clientRandom = pattern(32, 8), serverRandom = pattern(32, 9);
  for (uint16_t code : {0x000A, 0x0005}) {
    SCOPED_TRACE(code);
    const SuiteParams &suite = *findSuite(code);
    KeyMaterial keys;
    ASSERT_EQ(deriveKeyMaterial(Version::Tls10, suite, master, clientRandom, serverRandom, keys), codes::kOk);
    RecordProtection clientWrite, serverRead, wrongRead;
    ASSERT_EQ(clientWrite.init(Version::Tls10, suite, keys, Sender::Client), codes::kOk);
    ASSERT_EQ(serverRead.init(Version::Tls10, suite, keys, Sender::Client), codes::kOk);
    ASSERT_EQ(wrongRead.init(Version::Tls10, suite, keys, Sender::Server), codes::kOk);

    std::vector<uint8_t> first, second;
    ASSERT_EQ(clientWrite.protect(kApplicationData, kTls10, pattern(40, 1), first), codes::kOk);
    RecordProtection moved = std::move(clientWrite);
    EXPECT_FALSE(clientWrite.active());
    ASSERT_EQ(moved.protect(kApplicationData, kTls10, pattern(40, 2), second), codes::kOk);

    size_t length = 0;
    std::vector<uint8_t> copy = first;
    EXPECT_EQ(wrongRead.unprotect(kApplicationData, kTls10, copy, length), codes::kBadRecordMac);
    ASSERT_EQ(serverRead.unprotect(kApplicationData, kTls10, first, length), codes::kOk);
    ASSERT_EQ(serverRead.unprotect(kApplicationData, kTls10, second, length), codes::kOk);
    EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + static_cast<ptrdiff_t>(length)), pattern(40, 2));
  }
}
