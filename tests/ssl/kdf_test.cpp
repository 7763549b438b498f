/*
 * Checks the key derivation for SSL 3.0 and TLS 1.0 against independent computations: OpenSSL's
 * PRF and digests for TLS 1.0, and a Python script run through the host's shell for SSL 3.0.
 * Inputs are fixed byte patterns, many of them gathered in Fixture, so both sides of a comparison
 * work on the same bytes. The order of the randoms matters throughout: client first for the master
 * secret, server first for the key block. Results are mostly compared as hex text, so offsets into
 * such a string count two digits for each byte.
 */
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/codes.h"
#include "crypto/finished.h"
#include "crypto/handshake_hash.h"
#include "crypto/key_block.h"
#include "crypto/prf.h"
#include "crypto/suite_params.h"
#include "hex_bytes.h"
#include "host_shell.h"

using namespace omk::ssl::crypto;
using omk::test::bytesOf;
using omk::test::hex;
using omk::test::unhex;
namespace codes = omk::ssl::codes;

namespace {

// Byte i is seed + 7i modulo 256, so seed 0x11 gives 11, 18, 1F and so on. As 7 is odd, no value
// repeats within 256 bytes, and a part cut at the wrong offset does not match by chance. Different
// seeds keep the two randoms apart, which exposes a swapped order.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

template <typename A, typename B>
std::vector<uint8_t> cat(const A &a, const B &b) {
  std::vector<uint8_t> out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// OpenSSL's TLS 1.0 PRF (the "TLS1-PRF" KDF over MD5-SHA1).
std::vector<uint8_t> opensslPrf(const std::vector<uint8_t> &secret, const std::string &label,
                                const std::vector<uint8_t> &seed, size_t length) {
  EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
  EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
  // The KDF has no parameter for the label. The PRF is defined over label and seed joined, so they
  // are passed as one seed, label first.
  std::vector<uint8_t> labelSeed = cat(bytesOf(label), seed);
  // OSSL_PARAM constructors take non-const pointers, so the secret is copied, and the digest name
  // is a char array rather than a literal. These locals must live until the derive call, because
  // the parameters only point at them.
  std::vector<uint8_t> s = secret;
  char digest[] = "MD5-SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, s.data(), s.size()),
                         OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, labelSeed.data(), labelSeed.size()),
                         OSSL_PARAM_construct_end()};
  std::vector<uint8_t> out(length);
  EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), out.size(), params), 1);
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

std::vector<uint8_t> evpDigest(const char *name, const std::vector<uint8_t> &data) {
  // Sized for the largest digest and cut to what was written: 16 bytes for MD5, 20 for SHA-1.
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_get_digestbyname(name), nullptr), 1);
  out.resize(n);
  return out;
}

// SSL 3.0 computations written independently with Python's hashlib. Prints, one per line: master
// secret, 104-byte key block, client and server Finished, CertificateVerify digest, and the two
// export-adjusted write keys of suite 0x0003.
std::vector<std::string> pythonSsl3(const std::vector<uint8_t> &premaster, const std::vector<uint8_t> &clientRandom,
                                    const std::vector<uint8_t> &serverRandom, const std::vector<uint8_t> &handshake) {
  // In gen, round i hashes the letter 'A' + i repeated i + 1 times (A, BB, CCC) and yields 16
  // bytes, so 48 bytes take three rounds. An empty sender turns the Finished formula into the
  // CertificateVerify digest. For suite 0x0003 the block has 42 bytes: two 16-byte MAC secrets,
  // then the 5-byte client key at 32 and server key at 37.
  const std::string script = R"PY(
import hashlib, sys
pm, cr, sr, hs = (bytes.fromhex(a) for a in sys.argv[1:5])
def gen(secret, seed, n):
    out, i = b'', 0
    while len(out) < n:
        letters = bytes([65 + i]) * (i + 1)
        out += hashlib.md5(secret + hashlib.sha1(letters + secret + seed).digest()).digest()
        i += 1
    return out[:n]
ms = gen(pm, cr + sr, 48)
def fin(sender):
    md5 = hashlib.md5(ms + b'\x5c' * 48 + hashlib.md5(hs + sender + ms + b'\x36' * 48).digest()).digest()
    sha = hashlib.sha1(ms + b'\x5c' * 40 + hashlib.sha1(hs + sender + ms + b'\x36' * 40).digest()).digest()
    return md5 + sha
kb = gen(ms, sr + cr, 42)
for v in (ms, gen(ms, sr + cr, 104), fin(b'CLNT'), fin(b'SRVR'), fin(b''),
          hashlib.md5(kb[32:37] + cr + sr).digest(), hashlib.md5(kb[37:42] + sr + cr).digest()):
    print(v.hex().upper())
)PY";
  // Python reads the script from standard input ("-") and the values as hex arguments. The quoted
  // end marker keeps the shell from expanding anything in the script, so its backslashes arrive
  // unchanged.
  const std::string command = "python3 - " + hex(premaster) + " " + hex(clientRandom) + " " + hex(serverRandom) + " " +
                              hex(handshake) + " <<'OMK_EOF'\n" + script + "OMK_EOF\n";
  std::vector<std::string> lines;
  // The host's python3, also under Wine.
  std::istringstream output(omk::test::hostShell(command).output);
  // Carriage returns are stripped, so output with Windows line ends compares equal. A failed run
  // is not reported here; it shows as the wrong number of lines, which the caller has to check.
  for (std::string line; std::getline(output, line);) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct Fixture {
  std::vector<uint8_t> premaster = cat(std::vector<uint8_t>{3, 1}, pattern(46, 0x40));
  std::vector<uint8_t> clientRandom = pattern(32, 0x11);
  std::vector<uint8_t> serverRandom = pattern(32, 0x99);
  std::vector<uint8_t> helloMessage = cat(std::vector<uint8_t>{1, 0, 0, 45}, pattern(45, 0x21));
  std::vector<uint8_t> otherMessages = pattern(300, 0x05);
  HandshakeHash hashes;
  Fixture() {
    hashes.update(helloMessage);
    hashes.update(otherMessages);
  }
  std::vector<uint8_t> transcript() const { return cat(helloMessage, otherMessages); }
};

}  // namespace

TEST(Tls1Prf, MatchesOpenSsl) {
  // Odd secrets share their middle byte between the halves; long outputs run several rounds.
  const struct {
    // A secret of 47 bytes splits into two halves of 24 that share byte 23; a secret of 1 byte is
    // both halves at once. An output of 104 bytes needs 7 MD5 rounds (112 bytes) and 6 SHA-1
    // rounds (120), both cut, while 12 and 13 end inside the first round of either.
    size_t secretLength, outLength;
  } cases[] = {{48, 48}, {47, 104}, {1, 12}, {2, 20}, {80, 13}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.secretLength) + " -> " + std::to_string(c.outLength));
    const auto secret = pattern(c.secretLength, 0x33);
    const auto seed = pattern(64, 0x77);
    std::vector<uint8_t> out(c.outLength);
    ASSERT_EQ(tls1Prf(secret, "key expansion", seed, out), codes::kOk);
    EXPECT_EQ(hex(out), hex(opensslPrf(secret, "key expansion", seed, c.outLength)));
  }
}

TEST(Tls1KeyDerivation, MasterSecretAndKeyBlockMatchOpenSsl) {
  Fixture f;
  Secret master;
  ASSERT_EQ(computeMasterSecret(Version::Tls10, f.premaster, f.clientRandom, f.serverRandom, master), codes::kOk);
  EXPECT_EQ(hex(master), hex(opensslPrf(f.premaster, "master secret", cat(f.clientRandom, f.serverRandom), 48)));

  // 0x000A: 20 + 20 MAC secrets, 24 + 24 keys, 8 + 8 IVs = 104 bytes, split in that order.
  const auto block = opensslPrf(std::vector<uint8_t>(master.begin(), master.end()), "key expansion",
                                cat(f.serverRandom, f.clientRandom), 104);
  KeyMaterial keys;
  ASSERT_EQ(deriveKeyMaterial(Version::Tls10, *findSuite(0x000A), master, f.clientRandom, f.serverRandom, keys),
            codes::kOk);
  // Positions are hex digits, twice the byte offsets: the client key starts at byte 40, so at
  // digit 80, and its 24 bytes take 48 digits. The last IV ends at digit 208, the end of the 104
  // bytes.
  const std::string b = hex(block);
  EXPECT_EQ(hex(keys.clientMac), b.substr(0, 40));
  EXPECT_EQ(hex(keys.serverMac), b.substr(40, 40));
  EXPECT_EQ(hex(keys.clientKey), b.substr(80, 48));
  EXPECT_EQ(hex(keys.serverKey), b.substr(128, 48));
  EXPECT_EQ(hex(keys.clientIv), b.substr(176, 16));
  EXPECT_EQ(hex(keys.serverIv), b.substr(192, 16));
}

// Every suite with parameters: the key block is 2 x (MAC + key + IV) bytes of OpenSSL's PRF, split
// client MAC, server MAC, client key, server key, client IV, server IV; exportable suites get
// 16-byte write keys of one MD5 each.
TEST(Tls1KeyDerivation, KeyBlockSplitOfEverySuite) {
  Fixture f;
  const auto master = pattern(48, 0x3C);
  const struct {
    uint16_t code;
    // Lengths in the key block, before any export step. A key length of 0 marks a suite that takes
    // no key from the block, and an IV length of 0 one that takes no IV.
    size_t mac, key, iv;
    bool exportable;
  } cases[] = {
      {0x0001, 16, 0, 0, true},   {0x0002, 20, 0, 0, true},    {0x0003, 16, 5, 0, true},
      {0x0004, 16, 16, 0, false}, {0x0005, 20, 16, 0, false},  {0x0009, 20, 8, 8, false},
      {0x000A, 20, 24, 8, false}, {0x002F, 20, 16, 16, false}, {0x0096, 20, 16, 16, false},
      {0x010A, 20, 16, 16, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    const SuiteParams *suite = findSuite(c.code);
    ASSERT_NE(suite, nullptr);
    KeyMaterial keys;
    ASSERT_EQ(deriveKeyMaterial(Version::Tls10, *suite, master, f.clientRandom, f.serverRandom, keys), codes::kOk);
    const auto block = opensslPrf(master, "key expansion", cat(f.serverRandom, f.clientRandom), 2 * (c.mac + c.key + c.iv));
    size_t at = 0;
    // Cuts the next n bytes off the block and moves on, so the order of the calls below is the
    // split order under test. Calls must not be reordered or put together as arguments of one
    // function, where the evaluation order is not fixed.
    auto next = [&](size_t n) {
      const std::vector<uint8_t> part(block.begin() + static_cast<ptrdiff_t>(at),
                                      block.begin() + static_cast<ptrdiff_t>(at + n));
      at += n;
      return part;
    };
    EXPECT_EQ(hex(keys.clientMac), hex(next(c.mac)));
    EXPECT_EQ(hex(keys.serverMac), hex(next(c.mac)));
    // Declarators in one declaration are evaluated from left to right, so the client key is cut
    // before the server key.
    auto clientKey = next(c.key), serverKey = next(c.key);
    if (c.exportable) {
      // The client key is hashed with the client random first, the server key with the server
      // random first. For 0x0001 and 0x0002 the cut key is empty, yet the MD5 is still taken, so
      // these suites end up with 16-byte keys too.
      clientKey = evpDigest("MD5", cat(cat(clientKey, bytesOf("client write key")), cat(f.clientRandom, f.serverRandom)));
      serverKey = evpDigest("MD5", cat(cat(serverKey, bytesOf("server write key")), cat(f.serverRandom, f.clientRandom)));
    }
    EXPECT_EQ(hex(keys.clientKey), hex(clientKey));
    EXPECT_EQ(hex(keys.serverKey), hex(serverKey));
    EXPECT_EQ(hex(keys.clientIv), hex(next(c.iv)));
    EXPECT_EQ(hex(keys.serverIv), hex(next(c.iv)));
    // Proves that the parts use up the block exactly. For 0x002F that is 2 x (20 + 16 + 16) = 104
    // bytes.
    EXPECT_EQ(at, block.size());
  }
}

TEST(Tls1KeyDerivation, ExportSuiteWriteKeysAreOneMd5) {
  Fixture f;
  const auto master = pattern(48, 0x5A);
  KeyMaterial keys;
  ASSERT_EQ(deriveKeyMaterial(Version::Tls10, *findSuite(0x0003), master, f.clientRandom, f.serverRandom, keys),
            codes::kOk);
  // 42 bytes are two 16-byte MAC secrets and two 5-byte keys, which puts the keys at bytes 32 and
  // 37. The MD5 then stretches each to 16 bytes.
  const auto block = opensslPrf(master, "key expansion", cat(f.serverRandom, f.clientRandom), 42);
  const std::vector<uint8_t> clientKey(block.begin() + 32, block.begin() + 37);
  const std::vector<uint8_t> serverKey(block.begin() + 37, block.begin() + 42);
  EXPECT_EQ(hex(keys.clientKey),
            hex(evpDigest("MD5", cat(cat(clientKey, bytesOf("client write key")), cat(f.clientRandom, f.serverRandom)))));
  EXPECT_EQ(hex(keys.serverKey),
            hex(evpDigest("MD5", cat(cat(serverKey, bytesOf("server write key")), cat(f.serverRandom, f.clientRandom)))));
  EXPECT_TRUE(keys.clientIv.empty());
}

TEST(Tls1KeyDerivation, FinishedAndCertificateVerify) {
  Fixture f;
  const auto master = pattern(48, 0x5A);
  const auto transcript = f.transcript();
  const auto md5 = evpDigest("MD5", transcript), sha1 = evpDigest("SHA1", transcript);
  std::vector<uint8_t> out;
  ASSERT_EQ(finishedVerifyData(Version::Tls10, Sender::Client, f.hashes, master, out), codes::kOk);
  // Verify data is 12 bytes of PRF output over the 36 bytes of MD5 and SHA-1. The two sides differ
  // by label alone.
  EXPECT_EQ(hex(out), hex(opensslPrf(master, "client finished", cat(md5, sha1), 12)));
  ASSERT_EQ(finishedVerifyData(Version::Tls10, Sender::Server, f.hashes, master, out), codes::kOk);
  EXPECT_EQ(hex(out), hex(opensslPrf(master, "server finished", cat(md5, sha1), 12)));

  ASSERT_EQ(certificateVerifyDigest(Version::Tls10, kSignRsaDigestPair, f.hashes, master, out), codes::kOk);
  // The plain transcript hashes: unlike SSL 3.0, the TLS 1.0 digest does not involve the master
  // secret.
  EXPECT_EQ(hex(out), hex(cat(md5, sha1)));
  ASSERT_EQ(certificateVerifyDigest(Version::Tls10, kSignSha1Digest, f.hashes, master, out), codes::kOk);
  EXPECT_EQ(hex(out), hex(sha1));
  // Neither 3 here nor 1 below is one of the two named sign types, since both of those are
  // accepted under either version.
  EXPECT_EQ(certificateVerifyDigest(Version::Tls10, 3, f.hashes, master, out), codes::kUnknownSignType);
  EXPECT_EQ(certificateVerifyDigest(Version::Ssl30, 1, f.hashes, master, out), codes::kUnknownSignType);

  // Reading the hashes did not finish them: they keep running over later messages.
  f.hashes.update(out);
  EXPECT_EQ(hex(f.hashes.sha1()), hex(evpDigest("SHA1", cat(transcript, out))));
  EXPECT_EQ(hex(f.hashes.md5()), hex(evpDigest("MD5", cat(transcript, out))));
}

TEST(Ssl3KeyDerivation, MatchesAHashlibComputation) {
  Fixture f;
  const auto expected = pythonSsl3(f.premaster, f.clientRandom, f.serverRandom, f.transcript());
  // Guards the indexes 0 to 6 used below; without python3 the list would be too short to read
  // from.
  ASSERT_EQ(expected.size(), 7u) << "python3 did not answer";

  Secret master;
  ASSERT_EQ(computeMasterSecret(Version::Ssl30, f.premaster, f.clientRandom, f.serverRandom, master), codes::kOk);
  EXPECT_EQ(hex(master), expected[0]);

  // 0x002F needs 104 bytes: seven 16-byte rounds, the last one cut.
  std::vector<uint8_t> block(104);
  ASSERT_EQ(computeKeyBlock(Version::Ssl30, master, f.clientRandom, f.serverRandom, block), codes::kOk);
  EXPECT_EQ(hex(block), expected[1]);
  KeyMaterial keys;
  ASSERT_EQ(deriveKeyMaterial(Version::Ssl30, *findSuite(0x002F), master, f.clientRandom, f.serverRandom, keys),
            codes::kOk);
  // Digits 40 to 111 are bytes 20 to 55: the 20-byte server MAC secret, then the 16-byte client
  // key. Checking them joined also pins the border between the two.
  EXPECT_EQ(hex(keys.serverMac) + hex(keys.clientKey), expected[1].substr(40, 72));
  // The server IV is the last 16 bytes of the block, from byte 88.
  EXPECT_EQ(hex(keys.serverIv), expected[1].substr(176, 32));

  std::vector<uint8_t> out;
  ASSERT_EQ(finishedVerifyData(Version::Ssl30, Sender::Client, f.hashes, master, out), codes::kOk);
  EXPECT_EQ(hex(out), expected[2]);
  ASSERT_EQ(finishedVerifyData(Version::Ssl30, Sender::Server, f.hashes, master, out), codes::kOk);
  EXPECT_EQ(hex(out), expected[3]);
  ASSERT_EQ(certificateVerifyDigest(Version::Ssl30, kSignRsaDigestPair, f.hashes, master, out), codes::kOk);
  EXPECT_EQ(hex(out), expected[4]);
  ASSERT_EQ(certificateVerifyDigest(Version::Ssl30, kSignSha1Digest, f.hashes, master, out), codes::kOk);
  // The SHA-1 form is the pair without its 16 MD5 bytes, which are 32 digits.
  EXPECT_EQ(hex(out), expected[4].substr(32));

  // Reuses keys, so the new suite's values must replace those of 0x002F. In SSL 3.0 the export MD5
  // covers the short key and the randoms without the label that TLS 1.0 adds.
  ASSERT_EQ(deriveKeyMaterial(Version::Ssl30, *findSuite(0x0003), master, f.clientRandom, f.serverRandom, keys),
            codes::kOk);
  EXPECT_EQ(hex(keys.clientKey), expected[5]);
  EXPECT_EQ(hex(keys.serverKey), expected[6]);
}

TEST(KeyDerivation, SuitesWithoutParametersAndBadInputs) {
  // 0x0A00 is 0x000A with its bytes swapped, so a lookup in the wrong byte order would be noticed.
  // 0x0097 follows directly on 0x0096, which does have parameters.
  for (uint16_t code : {0x0000, 0x0006, 0x0008, 0x0100, 0x0097, 0x0A00}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(findSuite(code), nullptr);
  }
  Secret master;
  // One byte short of the required 32. The premaster secret beside it has its proper 48 bytes, so
  // the random's length is the reason for the refusal; the second call does the same with a master
  // secret of 47.
  const auto shortRandom = pattern(31, 1), random = pattern(32, 2);
  EXPECT_EQ(computeMasterSecret(Version::Tls10, pattern(48, 3), shortRandom, random, master), codes::kInvalidInput);
  KeyMaterial keys;
  EXPECT_EQ(deriveKeyMaterial(Version::Tls10, *findSuite(0x002F), pattern(47, 3), random, random, keys),
            codes::kInvalidInput);
}

TEST(KeyDerivation, ServerKeyExchangeDigest) {
  Fixture f;
  // A 3-byte modulus C0FFEE and the exponent 010001, each behind a 2-byte length. The digest
  // covers these bytes as they stand, length fields included.
  const std::vector<uint8_t> params = unhex("0003C0FFEE0003010001");
  std::vector<uint8_t> out;
  ASSERT_EQ(serverKeyExchangeDigest(f.clientRandom, f.serverRandom, params, out), codes::kOk);
  const auto all = cat(cat(f.clientRandom, f.serverRandom), params);
  // MD5 and then SHA-1 over client random, server random and parameters, 36 bytes in all. The call
  // takes neither a version nor a master secret.
  EXPECT_EQ(hex(out), hex(cat(evpDigest("MD5", all), evpDigest("SHA1", all))));
}
