// The certificate information record of generated NPKI and GPKI certificates, with expected values
// from the openssl command line and Python where they are not the fixed texts of the record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "pki_support.h"

namespace {

using namespace pkitest;

// Without a code pointer a failed extraction is recorded as a test failure. With one, the caller
// receives the code and judges it. Either way the record is returned.
std::unique_ptr<CertInfo> extract(const Bytes &der, int *code = nullptr) {
  auto info = std::make_unique<CertInfo>();
  // Zeroed first, so a text that the call does not write reads as empty and not as stray memory.
  std::memset(info.get(), 0, sizeof(CertInfo));
  const int rc = VLT_ExtractCertInfo(0, 0, der.data(), static_cast<uint32_t>(der.size()), 1, info.get());
  if (code != nullptr) *code = rc;
  EXPECT_TRUE(code != nullptr || rc == 0) << rc;
  return info;
}

// The Windows edition's tests run at the Korean ANSI code page (scripts/test-windows.sh); the Linux
// edition's code page is UTF-8.
#ifdef _WIN32
constexpr bool kAnsiIs949 = true;
#else
// Tests that spell out bytes of the code page choose their expected value by this flag. The others
// convert their expectations with ansi().
constexpr bool kAnsiIs949 = false;
#endif

// A UTF-8 text in the ANSI code page, and back, through the I/O toolkit's codecs.
std::string ansi(const std::string &utf8) {
  // out stays null if the call does not set it, and then reads as an empty text. The library
  // allocates the buffer, so it goes back through VLT_free once the text is copied.
  char *out = nullptr;
  EXPECT_EQ(0, VLT_DecodeUTF8(utf8.c_str(), static_cast<uint32_t>(utf8.size()), &out));
  const std::string text = out != nullptr ? out : "";
  VLT_free(out);
  return text;
}

std::string utf8(const std::string &ansi) {
  char *out = nullptr;
  // The text is built from the returned length and does not depend on a terminating zero.
  uint32_t length = 0;
  EXPECT_EQ(0, VLT_EncodeUTF8(ansi.c_str(), &out, &length));
  const std::string text(out != nullptr ? out : "", length);
  VLT_free(out);
  return text;
}

// Command output ends in a newline that the record's texts do not have. Only the end is trimmed,
// and only of newlines and spaces.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The record gives its validity times in local time, so each test begins by fixing the zone.
// Without that the expected times would depend on the machine.
class CertInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    // Korean local time, spelled so that no time zone database is needed.
#ifdef _WIN32
    _putenv_s("TZ", "KST-9");
    // The C library reads TZ again only when told to, so the variable alone might not take effect.
    _tzset();
#else
    // The sign follows POSIX, where the offset is what is added to local time to reach UTC. KST-9
    // is therefore nine hours ahead of UTC.
    setenv("TZ", "KST-9", 1);
    tzset();
#endif
  }
  // "notAfter=Dec 15 12:18:57 2027 GMT" from openssl, as local time through date(1).
  std::string opensslTime(const std::string &certFile, const char *which) {
    // which is an option name of openssl x509, startdate or enddate here. The output has the form
    // name=time, and the part after the first equals sign is kept.
    const Command c = run("openssl x509 -inform DER -noout -" + std::string(which) + " -in " + quote(certFile));
    EXPECT_EQ(0, c.status) << c.output;
    const std::string when = trim(c.output.substr(c.output.find('=') + 1));
    // For example, Dec 15 12:18:57 2027 GMT becomes 2027-12-15 21:18:57. The zone is set for this
    // command too, so that date agrees with the library's local time.
    const Command local = run("TZ=KST-9 date -d " + quote(when) + " '+%Y-%m-%d %H:%M:%S'");
    return trim(local.output);
  }
  // Colon-separated hexadecimal under an extension's heading, as one upper-case string.
  std::string opensslKeyId(const std::string &certFile, const char *extension) {
    const Command c = run("openssl x509 -inform DER -noout -ext " + std::string(extension) + " -in " + quote(certFile));
    // The heading line has to go first: its letters and digits, such as the 509 in X509v3, would
    // otherwise be collected as hexadecimal.
    const std::string line = c.output.substr(c.output.find('\n') + 1);
    std::string out;
    // Colons, spaces and the newline drop out, so a line such as "0a:1B" gives 0A1B, the form in
    // which the record writes the identifier.
    for (char ch : line)
      if (std::isxdigit(static_cast<unsigned char>(ch))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
  }
  // The fixture is built anew for each test, so files written under the same name by two tests do
  // not meet.
  TempDir dir;
};

// Checks the record field by field. Values that differ with each generated set come from openssl,
// Python or the set itself, and the rest are fixed texts.
TEST_F(CertInfoTest, NpkiSigningCertificateReadsInTheRecordFormats) {
  const auto &set = npkiSet();
  const std::string cert = dir.file("sign.der");
  writeFile(cert, set.signCertificate);
  const auto info = extract(set.signCertificate);

  const Command serial = run("openssl x509 -inform DER -noout -serial -in " + quote(cert));
  std::string serialHex = trim(serial.output.substr(serial.output.find('=') + 1));
  // openssl prints the serial in upper case and the record in lower case.
  for (char &ch : serialHex) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // RSAPublicKey_out gives the PKCS #1 form, modulus and exponent without the algorithm around
  // them. The record's public key text is that form in hexadecimal.
  const Command rsa = run("openssl x509 -inform DER -noout -pubkey -in " + quote(cert) +
                          " | openssl rsa -pubin -RSAPublicKey_out -outform DER -out " + quote(dir.file("rsa.der")));
  ASSERT_EQ(0, rsa.status) << rsa.output;
  std::string idn = "8001011234567";
  // The VID is computed independently here: SHA-256 over the identity number's digits followed by
  // the set's random bytes, then SHA-256 again over that binary digest. The random bytes travel as
  // hexadecimal in the script's argument.
  const Command vid = run("python3 -c " + quote("import hashlib,sys; print(hashlib.sha256(hashlib.sha256(b'" + idn +
                                                "' + bytes.fromhex(sys.argv[1])).digest()).hexdigest().upper())") +
                          " " + hexUpper(set.randomNum));
  ASSERT_EQ(0, vid.status) << vid.output;
  // A signature by a 2048-bit RSA key takes 256 bytes.
  const Bytes signature(set.signCertificate.end() - 256, set.signCertificate.end());  // the DER's last field

  EXPECT_EQ(3, info->version);
  // The numeric serial holds only the low 32 bits, which are the last eight hexadecimal digits of
  // the text. A serial with fewer digits would make substr throw.
  EXPECT_EQ(std::stoul(serialHex.substr(serialHex.size() - 8), nullptr, 16), info->serialNumber);
  EXPECT_EQ(2048, info->publicKeyLength);
  // 0xc0 is 0x80 for digitalSignature plus 0x40 for nonRepudiation, the two names expected in the
  // description below.
  EXPECT_EQ(0xc0, info->keyUsage);
  EXPECT_EQ(1, info->policyCount);
  // The record's character arrays become strings here, so the comparison is by content, and a
  // failure is traced to the field's name. Extensions that are absent read as empty texts.
  const struct {
    const char *field;
    std::string actual, expected;
  } texts[] = {
      {"serial", info->serialText, serialHex},
      {"signature algorithm", info->signatureAlgorithm, "sha256WithRSAEncryption"},
      {"issuer", info->issuer, "cn=yessignCA Class 2,ou=AccreditedCA,o=yessign,c=kr"},
      {"subject", info->subject, ansi("cn=" + set.commonName + ",ou=XYZBank,ou=personal4IB,o=yessign,c=kr")},
      {"valid from", info->validFrom, opensslTime(cert, "startdate")},
      {"valid to", info->validTo, opensslTime(cert, "enddate")},
      {"key algorithm", info->subjectKeyAlgorithm, "RSA"},
      {"public key", info->subjectPublicKey, hexUpper(readFile(dir.file("rsa.der")))},
      {"signature", info->signature, hexUpper(signature)},
      {"authority key id", info->authorityKeyIdentifier, opensslKeyId(cert, "authorityKeyIdentifier")},
      {"subject key id", info->subjectKeyIdentifier, opensslKeyId(cert, "subjectKeyIdentifier")},
      {"key usage", info->keyUsageDescription, "digitalSignature, nonRepudiation"},
      {"policy", info->policyIdentifier, "1.2.410.200005.1.1.1"},
      {"CPS", info->cpsUri, "http://www.yessign.example/cps.htm"},
      {"user notice", info->userNotice, ansi("이 인증서는 시험용으로 발급되었습니다")},
      {"subject alternative name", info->subjectAltName, ansi("identifyData:홍길동")},
      {"VID hash", info->vidHashAlgorithm, "sha256"},
      {"VID", info->vid, trim(vid.output)},
      {"CRL distribution points", info->crlDistributionPoints, "URI:http://crl.yessign.example/dp/dp1.crl"},
      {"authority information access", info->authorityInfoAccess, "OCSP - URI:http://ocsp.yessign.example:4612"},
      {"basic constraints", info->basicConstraints, ""},
      {"issuer alternative name", info->issuerAltName, ""},
      {"private key usage from", info->privateKeyUsagePeriodFrom, ""},
  };
  for (const auto &t : texts) {
    SCOPED_TRACE(t.field);
    EXPECT_EQ(t.expected, t.actual);
  }
  // A 20-byte identifier makes 40 digits. The length is checked apart because the table would also
  // accept two texts that are both empty.
  EXPECT_EQ(40u, std::strlen(info->authorityKeyIdentifier));
}

// A certificate made by the openssl command line with every named attribute, values that other
// name texts would escape, and a serial whose DER carries a sign byte.
TEST_F(CertInfoTest, AttributeNamesUnescapedValuesAndASerialWithItsSignByte) {
  // DER integers are signed, so a serial starting with 0x80 is stored with a zero byte in front.
  // The record must show the eight bytes of the value without it.
  const std::string cert = dir.file("c.der");
  const Command made =
      run("openssl req -x509 -utf8 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
          quote(dir.file("k.pem")) + " -days 2 -set_serial 0x80000000000000A1 -outform DER -out " + quote(cert) +
          " -subj " +
          quote("/C=kr/ST=Seoul/L=Jung-gu/O=Bank, Ltd./OU=a=b/CN=홍길동/emailAddress=kim@example.kr/"
                "serialNumber=8001011234567/DC=example"));
  ASSERT_EQ(0, made.status) << made.output;
  const auto info = extract(readFile(cert));
  // The record lists the attributes in reverse, so DC, given last, comes first. That attribute is
  // written by its object identifier, and the comma in "Bank, Ltd." and the equals sign in "a=b"
  // stay unescaped.
  EXPECT_EQ(ansi("0.9.2342.19200300.100.1.25=example,serialnumber=8001011234567,e=kim@example.kr,cn=홍길동,ou=a=b,"
                 "o=Bank, Ltd.,l=Jung-gu,st=Seoul,c=kr"),
            std::string(info->subject));
  // The certificate is self-signed, so both names are the same.
  EXPECT_STREQ(info->subject, info->issuer);
  EXPECT_STREQ("80000000000000a1", info->serialText);
  // The low 32 bits of the serial are 0x000000A1; the leading 0x80 lies above them.
  EXPECT_EQ(0xA1u, info->serialNumber);
  EXPECT_STREQ("ecdsa-with-SHA256", info->signatureAlgorithm);
  EXPECT_STREQ("ECDSA", info->subjectKeyAlgorithm);
  // No key usage reads as an empty description and as zero bits.
  EXPECT_STREQ("", info->keyUsageDescription);
  EXPECT_EQ(0, info->keyUsage);
}

// The first key usage bit of X.509 is the top bit of the byte. Counting from 0, keyEncipherment is
// bit 2, so 0x20, and keyCertSign and cRLSign are bits 5 and 6, so 0x04 + 0x02 = 0x06.
TEST_F(CertInfoTest, KeyUsageAndConstraintsOfTheOtherCertificates) {
  auto &gen = generator();
  const struct {
    const char *name;
    Bytes der;
    const char *keyUsage;
    int keyUsageBits;
    const char *basicConstraints;
  } cases[] = {
      {"key management", npkiSet().kmCertificate, "keyEncipherment", 0x20, ""},
      {"root", gen.rootCertificate(), "keyCertSign, cRLSign", 0x06, "CA:TRUE"},
      {"intermediate", gen.authorityCertificate("KICA"), "keyCertSign, cRLSign", 0x06, "CA:TRUE, pathlen:0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = extract(c.der);
    EXPECT_STREQ(c.keyUsage, info->keyUsageDescription);
    EXPECT_EQ(c.keyUsageBits, info->keyUsage);
    EXPECT_STREQ(c.basicConstraints, info->basicConstraints);
  }
}

// Runs through the listed authorities and checks that each one's subject is built from its own
// name and that its issuer is the one root.
TEST_F(CertInfoTest, AuthorityNames) {
  auto &gen = generator();
  const auto root = extract(gen.rootCertificate());
  EXPECT_STREQ("cn=Test RootCA,ou=Korea Certification Authority Central,o=KISA,c=kr", root->subject);
  EXPECT_STREQ(root->subject, root->issuer);
  for (const std::string &o : omk::fixture::npkiAuthorities()) {
    SCOPED_TRACE(o);
    const auto info = extract(gen.authorityCertificate(o));
    // For yessign this gives cn=yessignCA Class 2,ou=AccreditedCA,o=yessign,c=kr.
    EXPECT_EQ("cn=" + o + "CA Class 2,ou=AccreditedCA,o=" + o + ",c=kr", std::string(info->subject));
    EXPECT_STREQ(root->subject, info->issuer);
  }
}

TEST_F(CertInfoTest, GpkiCertificateWithKcdsaLabelledKey) {
  omk::fixture::UserOptions options;
  options.kcdsa = true;
  options.name = "김철수";
  const auto set = generator().gpkiUser(options);
  const auto info = extract(set.signCertificate);
  EXPECT_STREQ("KCDSA", info->subjectKeyAlgorithm);
  EXPECT_EQ(260 * 8, info->publicKeyLength);  // the bits of the key: a 256-byte INTEGER with its 4-byte header
  // The country stays in upper case here while the NPKI names have c=kr, so the record keeps a
  // value's case as the certificate has it.
  EXPECT_STREQ("cn=GPKI Test CA,ou=GPKI,o=Government of Korea,c=KR", info->issuer);
  EXPECT_EQ(ansi("cn=" + set.commonName + ",ou=people,ou=Ministry of the Interior,o=Government of Korea,c=KR"),
            std::string(info->subject));
  EXPECT_STREQ("1.2.410.100001.2.2", info->policyIdentifier);
  // This certificate gives no VID, and the field must read as empty.
  EXPECT_STREQ("", info->vid);
}

// Compares the call that returns only the subject with the subject of the full record, for
// signing, key management and GPKI certificates. The record's text is converted to UTF-8 first,
// since the two may differ in encoding.
TEST_F(CertInfoTest, SubjectNameAloneIsTheRecordsSubject) {
  omk::fixture::UserOptions options;
  options.kcdsa = true;
  options.name = "김철수";
  const Bytes gpki = generator().gpkiUser(options).signCertificate;
  for (const Bytes *certificate : {&npkiSet().signCertificate, &npkiSet().kmCertificate, &gpki}) {
    omk::ScopedBin subject;
    const VLT_BIN in = borrow(*certificate);
    ASSERT_EQ(0, VLT_PKC_GetSubjectName(subject.get(), &in));
    const Bytes text = bytesOf(subject);
    // In UTF-8 whatever the code page.
    EXPECT_EQ(utf8(extract(*certificate)->subject), std::string(text.begin(), text.end()));
  }
  const Bytes &cert = npkiSet().signCertificate;
  // The three inputs are bytes whose SEQUENCE length of 48 runs past their end, a certificate cut
  // after 60 bytes, and a key file that is no certificate at all.
  for (const Bytes &bad : {Bytes(8, 0x30), Bytes(cert.begin(), cert.begin() + 60), npkiSet().signKey}) {
    omk::ScopedBin subject;
    const VLT_BIN in = borrow(bad);
    EXPECT_EQ(VLT_ERR_PKI_BAD_CERTIFICATE, VLT_PKC_GetSubjectName(subject.get(), &in));
  }
}

// An overlong subject has to be shortened to the field without splitting a character of several
// bytes. The checks hold for either code page because they measure characters through ansi().
TEST_F(CertInfoTest, LongTextsAreCutOnACharacterBoundary) {
  omk::fixture::UserOptions options;
  const std::string sixty = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "가";
    return s;
  }();
  // Ten units of 60 characters take 1200 bytes at code page 949 and 1800 in UTF-8, both above the
  // 1023 that fit.
  options.units.assign(10, sixty);  // 600 characters of Hangul: more than the field at 949 and in UTF-8
  options.keyManagement = false;
  const auto set = generator().npkiUser(options);
  const std::string whole = ansi(set.subject);
  // Without this the rest would prove nothing, since a text that fits is not cut.
  ASSERT_GT(whole.size(), 1023u);
  const auto info = extract(set.signCertificate);
  const std::string subject = info->subject;
  EXPECT_LE(subject.size(), 1023u);
  // A character takes 2 bytes at 949 and 3 in UTF-8, so the subject must reach at least 1022 or
  // 1021 bytes. Cutting far too early fails here.
  EXPECT_GT(subject.size() + ansi("가").size(), 1023u);  // not one more whole character fits
  EXPECT_EQ(whole.substr(0, subject.size()), subject);
  // Converting back exposes a split character, because half of one would not read as the beginning
  // of the original subject.
  const std::string read = utf8(subject);
  EXPECT_EQ(set.subject.substr(0, read.size()), read);  // whole characters only
}

// The record's texts are in the ANSI code page: at 949 (the Windows edition's tests) a Korean name
// takes two bytes a character and a character 949 has no form for reads "?"; on the Linux edition
// the code page is UTF-8 and every name reads as it is. Back in UTF-8, the names the core hands out.
TEST_F(CertInfoTest, NamesReadInTheAnsiCodePage) {
  // Each case gives the name as typed, its bytes at 949, and what returns when those bytes are
  // converted to UTF-8. A UTF-8 code page uses only the name as typed.
  const struct {
    const char *name;
    std::string commonName;
    std::string at949;  // the name's bytes at code page 949
    std::string backInUtf8At949;
  } cases[] = {
      {"Hangul", "홍길동", "\xC8\xAB\xB1\xE6\xB5\xBF", "홍길동"},
      {"Hangul and Latin", "Kim 김", "Kim \xB1\xE8", "Kim 김"},
      {"outside 949", "Nguyễn", "Nguy?n", "Nguy?n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The file names are reused, so each round overwrites the certificate and key of the one
    // before.
    const std::string cert = dir.file("name.der");
    const Command made = run("openssl req -x509 -utf8 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                             quote(dir.file("name.key")) + " -days 1 -outform DER -out " + quote(cert) + " -subj " +
                             quote("/CN=" + c.commonName));
    ASSERT_EQ(0, made.status) << made.output;
    const auto info = extract(readFile(cert));
    const std::string expected = kAnsiIs949 ? c.at949 : c.commonName;
    EXPECT_EQ("cn=" + expected, std::string(info->subject));
    EXPECT_EQ(std::string(info->subject), std::string(info->issuer));
    // A character replaced by "?" at 949 is lost, so converting back gives Nguy?n and not the
    // original name.
    EXPECT_EQ("cn=" + (kAnsiIs949 ? c.backInUtf8At949 : c.commonName), utf8(info->subject));
  }
}

// A refused call must leave the caller's record alone as well as return the right code.
TEST_F(CertInfoTest, MalformedInputReturnsCodesAndLeavesTheRecord) {
  const Bytes &cert = npkiSet().signCertificate;
  CertInfo info;
  // The fill serves as a marker. The checks below look at the first byte of the subject, which
  // would change if a failing call wrote or cleared that text.
  std::memset(&info, 'x', sizeof(info));
  // The first four cases are faults in the arguments and the last two are faults in the bytes. The
  // two kinds have different codes.
  const struct {
    const char *name;
    int reserved;
    const unsigned char *der;
    uint32_t length;
    int format;
    int expected;
  } cases[] = {
      {"no bytes", 0, cert.data(), 0, 1, VLT_ERR_PKI_INVALID_ARGUMENT},
      {"null bytes", 0, nullptr, 10, 1, VLT_ERR_PKI_INVALID_ARGUMENT},
      {"other format", 0, cert.data(), static_cast<uint32_t>(cert.size()), 2, VLT_ERR_PKI_INVALID_ARGUMENT},
      {"reserved set", 1, cert.data(), static_cast<uint32_t>(cert.size()), 1, VLT_ERR_PKI_INVALID_ARGUMENT},
      {"truncated", 0, cert.data(), static_cast<uint32_t>(cert.size() - 1), 1, VLT_ERR_PKI_BAD_CERTIFICATE},
      {"key file", 0, npkiSet().signKey.data(), static_cast<uint32_t>(npkiSet().signKey.size()), 1,
       VLT_ERR_PKI_BAD_CERTIFICATE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, VLT_ExtractCertInfo(c.reserved, 0, c.der, c.length, c.format, &info));
    EXPECT_EQ('x', info.subject[0]);
  }
  // Only the length shrinks here, and the rest of the certificate still lies behind it in memory.
  // Success would mean that bytes past the given length were used.
  for (size_t n = 1; n < cert.size(); n += 11)
    EXPECT_EQ(VLT_ERR_PKI_BAD_CERTIFICATE, VLT_ExtractCertInfo(0, 0, cert.data(), static_cast<uint32_t>(n), 1, &info)) << n;
  // With good bytes and a good format, only the missing record is left to refuse.
  EXPECT_EQ(VLT_ERR_PKI_INVALID_ARGUMENT, VLT_ExtractCertInfo(0, 0, cert.data(), static_cast<uint32_t>(cert.size()), 1, nullptr));
}

}  // namespace

namespace {

// IP addresses of the alternative name read as inet_ntop writes them: dotted IPv4, IPv6 with the
// first longest run of zero groups shortened (a lone zero group is kept), lower-case digits.
TEST_F(CertInfoTest, IpAddressesOfTheAlternativeName) {
  // The certificate is made as PEM and then converted, because the library is given DER.
  const std::string key = dir.file("ip.key"), pem = dir.file("ip.pem"), der = dir.file("ip.der");
  const Command made = run(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=ip -keyout " + quote(key) + " -out " + quote(pem) +
      " -addext " +
      quote("subjectAltName=IP:10.0.0.1,IP:2001:db8:0:0:1:0:0:1,IP:::1,IP:fe80:0:0:1::,IP:2001:db8:0:1:2:3:4:AB,IP:::"));
  ASSERT_EQ(made.status, 0) << made.output;
  const Command converted = run("openssl x509 -in " + quote(pem) + " -outform DER -out " + quote(der));
  ASSERT_EQ(converted.status, 0) << converted.output;
  const auto info = extract(readFile(der));
  // In 2001:db8:0:0:1:0:0:1 both zero runs have two groups, so the first is shortened. In
  // fe80:0:0:1:: the last four groups outrun the earlier two, so those stay written out. The
  // single zero in 2001:db8:0:1:2:3:4:ab is kept, and AB turns to lower case.
  EXPECT_STREQ(info->subjectAltName,
               "IP:10.0.0.1, IP:2001:db8::1:0:0:1, IP:::1, IP:fe80:0:0:1::, IP:2001:db8:0:1:2:3:4:ab, IP:::");
}

}  // namespace
