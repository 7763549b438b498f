// PKCS#7 data and SignedData; openssl cms verifies what we sign.
#include <gtest/gtest.h>

#include <algorithm>

#include "pki_support.h"

namespace {

using namespace pkitest;

// A failed encoding marks the running test but does not stop it, because the function returns a
// value; the caller then goes on with whatever the buffer holds.
Bytes encodeData(const Bytes &data) {
  omk::ScopedBin out;
  const VLT_BIN in = borrow(data);
  EXPECT_EQ(0, VLT_PKCS7_EncodeData(out.get(), &in));
  return bytesOf(out);
}

// Wraps content in a data ContentInfo before signing, because VLT_PKCS7_EncodeSigned refuses bare
// content. The key is the unencrypted PrivateKeyInfo. out is replaced on failure too, so only the
// returned code tells whether it is usable.
int sign(int hash, const Bytes &content, const Bytes &certificate, const Bytes &privateKeyInfo, Bytes &out) {
  VLT_PRIVATE_KEY key{};
  VLT_BIN_Set(&key.privateKeyInfo, privateKeyInfo.data(), static_cast<uint32_t>(privateKeyInfo.size()));
  const Bytes data = encodeData(content);
  omk::ScopedBin result;
  const VLT_BIN d = borrow(data), c = borrow(certificate);
  const int rc = VLT_PKCS7_EncodeSigned(result.get(), hash, &d, &c, &key, 0, 0);
  // The key structure is reset on every path, since nothing returns between filling it and this
  // call.
  VLT_PrivateKey_Reset(&key);
  out = bytesOf(result);
  return rc;
}

TEST(Pkcs7, DataContentInfo) {
  // 30 12 is a SEQUENCE of 18 bytes: the OID of PKCS#7 data takes 2 + 9 = 11, and the [0] wrapper
  // takes 2 + 5 = 7 around the OCTET STRING 04 03 "abc".
  const Bytes expected = {0x30, 0x12, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01,
                          0x07, 0x01, 0xa0, 0x05, 0x04, 0x03, 'a',  'b',  'c'};
  EXPECT_EQ(expected, encodeData({'a', 'b', 'c'}));
}

TEST(Pkcs7, OpensslVerifiesOurSignedDataAgainstTheRoot) {
  const auto &set = npkiSet();
  TempDir dir;
  writeFile(dir.file("root.der"), generator().rootCertificate());
  writeFile(dir.file("ca.der"), generator().authorityCertificate("yessign"));
  derToPem("x509", dir.file("root.der"), dir.file("root.pem"));
  derToPem("x509", dir.file("ca.der"), dir.file("ca.pem"));
  // The command takes no untrusted intermediates: the authority's certificate joins each trust file,
  // which still needs its root.
  writeFile(dir.file("gpki.der"), generator().gpkiRootCertificate());
  derToPem("x509", dir.file("gpki.der"), dir.file("gpki.pem"));
  ASSERT_EQ(0, run("cat " + quote(dir.file("root.pem")) + " " + quote(dir.file("ca.pem")) + " > " + quote(dir.file("npki-chain.pem"))).status);
  ASSERT_EQ(0, run("cat " + quote(dir.file("gpki.pem")) + " " + quote(dir.file("ca.pem")) + " > " + quote(dir.file("gpki-chain.pem"))).status);
  // The non-ASCII text shows that the content is treated as bytes: it has to come back unchanged
  // from the verified file.
  const std::string text = "1699999999|인증서 이동";
  // Both passes use the same file names, so signed.der and content are replaced each time.
  for (const auto &[hash, name] : {std::pair{VLT_HASH_SHA256, "sha256"}, std::pair{VLT_HASH_SHA1, "sha1"}}) {
    SCOPED_TRACE(name);
    Bytes signedData;
    ASSERT_EQ(0, sign(hash, Bytes(text.begin(), text.end()), set.signCertificate, set.signPrivateKeyInfo, signedData));
    writeFile(dir.file("signed.der"), signedData);
    // No certificate is handed to the command: the signer's comes from inside the SignedData.
    const Command verified = run("openssl cms -verify -binary -inform DER -in " + quote(dir.file("signed.der")) +
                                 " -CAfile " + quote(dir.file("npki-chain.pem")) + " -purpose any -out " + quote(dir.file("content")));
    ASSERT_EQ(0, verified.status) << verified.output;
    const Bytes content = readFile(dir.file("content"));
    EXPECT_EQ(text, std::string(content.begin(), content.end()));
    const Command printed = run("openssl cms -cmsout -print -inform DER -in " + quote(dir.file("signed.der")));
    // The space after the name keeps longer algorithm names from matching: "sha256 " is not found
    // in "sha256WithRSAEncryption".
    EXPECT_NE(std::string::npos, printed.output.find("algorithm: " + std::string(name) + " ")) << printed.output;
    // Another root does not vouch for it.
    EXPECT_NE(0, run("openssl cms -verify -binary -inform DER -in " + quote(dir.file("signed.der")) + " -CAfile " +
                     quote(dir.file("gpki-chain.pem")) + " -purpose any -out /dev/null")
                     .status);
  }
}

TEST(Pkcs7, SigningRefusesMismatchedInput) {
  const auto &set = npkiSet();
  // A KCDSA certificate with its own matching key, so the refusal below is about the algorithm and
  // not about a mismatched pair.
  omk::fixture::UserOptions kcdsa;
  kcdsa.kcdsa = true;
  kcdsa.keyManagement = false;
  const auto gpki = generator().gpkiUser(kcdsa);
  const Bytes text = {'x'};
  Bytes out;
  // The key-management key is a good key but does not belong to the signing certificate.
  EXPECT_EQ(VLT_ERR_PKI_BAD_KEY, sign(VLT_HASH_SHA256, text, set.signCertificate, set.kmPrivateKeyInfo, out));
  EXPECT_EQ(VLT_ERR_PKI_UNSUPPORTED_ALGORITHM, sign(5, text, set.signCertificate, set.signPrivateKeyInfo, out));
  EXPECT_EQ(VLT_ERR_PKI_UNSUPPORTED_ALGORITHM, sign(VLT_HASH_SHA256, text, gpki.signCertificate, gpki.signPrivateKeyInfo, out));
  // 30 30 announces 48 bytes of content and only 18 follow, so no certificate can be read from it.
  EXPECT_EQ(VLT_ERR_PKI_BAD_CERTIFICATE, sign(VLT_HASH_SHA256, text, Bytes(20, 0x30), set.signPrivateKeyInfo, out));
  // The content must be a data ContentInfo.
  VLT_PRIVATE_KEY key{};
  VLT_BIN_Set(&key.privateKeyInfo, set.signPrivateKeyInfo.data(), static_cast<uint32_t>(set.signPrivateKeyInfo.size()));
  omk::ScopedBin result;
  const VLT_BIN raw = borrow(text), cert = borrow(set.signCertificate);
  // Calls the encoder directly, because sign() would wrap the text and hide the error being
  // tested.
  EXPECT_EQ(VLT_ERR_PKI_BAD_ENCODING, VLT_PKCS7_EncodeSigned(result.get(), VLT_HASH_SHA256, &raw, &cert, &key, 0, 0));
  VLT_PrivateKey_Reset(&key);
}

// content and signer come back as the buffers hold them afterwards: one marker byte each when the
// call left them alone.
int verify(const Bytes &signedData, Bytes &content, Bytes &signer) {
  // The outputs start with a marker and not empty, so a call that cleared them can be told from
  // one that left them alone.
  omk::ScopedBin c, s;
  const uint8_t marker = 0xA5;
  VLT_BIN_Set(c.get(), &marker, 1);
  VLT_BIN_Set(s.get(), &marker, 1);
  const VLT_BIN in = borrow(signedData);
  const int rc = VLT_PKCS7_VerifySigned(c.get(), s.get(), &in);
  // Copied out whatever rc is, because the failure cases check these buffers as well.
  content = bytesOf(c);
  signer = bytesOf(s);
  return rc;
}

// SignedData over text made by the openssl command line with the given certificate and key (DER)
// and further cms options; empty when openssl fails.
Bytes opensslSigned(TempDir &dir, const std::string &text, const Bytes &certificate, const Bytes &privateKeyInfo,
                    const std::string &options) {
  // The file names are fixed, so each call overwrites the files of the call before in the same
  // folder. Earlier results stay good because the signed bytes are returned in memory.
  writeFile(dir.file("cert.der"), certificate);
  writeFile(dir.file("key.der"), privateKeyInfo);
  writeFile(dir.file("text"), Bytes(text.begin(), text.end()));
  derToPem("x509", dir.file("cert.der"), dir.file("cert.pem"));
  derToPem("pkey", dir.file("key.der"), dir.file("key.pem"));
  // -nodetach puts the content inside the structure, where the verifier needs it, and -binary
  // keeps openssl from converting line endings.
  const Command made = run("openssl cms -sign -binary -nodetach -nosmimecap -outform DER " + options + " -in " +
                           quote(dir.file("text")) + " -signer " + quote(dir.file("cert.pem")) + " -inkey " +
                           quote(dir.file("key.pem")) + " -out " + quote(dir.file("signed.der")));
  EXPECT_EQ(0, made.status) << made.output;
  return made.status == 0 ? readFile(dir.file("signed.der")) : Bytes{};
}

TEST(Pkcs7, VerifyGivesContentAndSignerOfOurAndOpensslSignedData) {
  const auto &set = npkiSet();
  // The closing newline matters: a conversion to CRLF on the way would make the content comparison
  // fail.
  const std::string text = "cn=Signer,o=Test,c=kr Tue Dec 15 21:52:25 2026\n";
  Bytes ours;
  ASSERT_EQ(0, sign(VLT_HASH_SHA256, Bytes(text.begin(), text.end()), set.signCertificate, set.signPrivateKeyInfo, ours));
  TempDir dir;
  // An EC signer too: every key libcrypto verifies is accepted.
  const Command ec = run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=ec -days 1 "
                         "-keyout " + quote(dir.file("ec.pem")) + " -outform DER -out " + quote(dir.file("ec.der")) +
                         " && openssl pkey -in " + quote(dir.file("ec.pem")) + " -outform DER -out " +
                         quote(dir.file("eckey.der")));
  ASSERT_EQ(0, ec.status) << ec.output;
  // This certificate is self-signed and belongs to no authority of the fixture. It is accepted all
  // the same, since verify() is handed no trust anchors: it checks the signature, not who vouches
  // for the signer.
  const Bytes ecCertificate = readFile(dir.file("ec.der"));
  // signer is a reference, so what it names has to outlive the table; the set's certificate and
  // ecCertificate both do. With -noattr the signature covers the content directly, otherwise it
  // covers the signed attributes, which carry the content's digest.
  const struct {
    const char *name;
    Bytes signedData;
    const Bytes &signer;
  } cases[] = {
      {"ours", ours, set.signCertificate},
      {"openssl", opensslSigned(dir, text, set.signCertificate, set.signPrivateKeyInfo, ""), set.signCertificate},
      {"openssl, no signed attributes", opensslSigned(dir, text, set.signCertificate, set.signPrivateKeyInfo, "-noattr"),
       set.signCertificate},
      {"openssl, SHA-1", opensslSigned(dir, text, set.signCertificate, set.signPrivateKeyInfo, "-md sha1"),
       set.signCertificate},
      {"openssl, SHA-512 over the content", opensslSigned(dir, text, set.signCertificate, set.signPrivateKeyInfo,
                                                          "-md sha512 -noattr"),
       set.signCertificate},
      {"openssl, EC signer", opensslSigned(dir, text, ecCertificate, readFile(dir.file("eckey.der")), ""), ecCertificate},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes content, signer;
    EXPECT_EQ(0, verify(c.signedData, content, signer));
    EXPECT_EQ(text, std::string(content.begin(), content.end()));
    EXPECT_EQ(c.signer, signer);
  }
}

TEST(Pkcs7, VerifyRefusesTamperedOrForeignStructures) {
  const auto &set = npkiSet();
  const std::string text = "signed text";
  Bytes good;
  ASSERT_EQ(0, sign(VLT_HASH_SHA256, Bytes(text.begin(), text.end()), set.signCertificate, set.signPrivateKeyInfo, good));
  Bytes otherContent = good;  // the same length of text, one letter changed
  // Changing one letter in place keeps every DER length right, so the structure still parses and
  // the refusal has to come from the signature check.
  const auto at = std::search(otherContent.begin(), otherContent.end(), text.begin(), text.end());
  ASSERT_NE(otherContent.end(), at);
  *at = 'S';
  Bytes badSignature = good;
  badSignature[badSignature.size() - 5] ^= 0x01;  // inside the signature value at the end
  // One zero byte after a complete structure: the input has to end where the structure ends.
  Bytes trailing = good;
  trailing.push_back(0);
  TempDir dir;
  // Signed over the content itself, without signed attributes, then one letter changed.
  Bytes plainOtherContent = opensslSigned(dir, text, set.signCertificate, set.signPrivateKeyInfo, "-noattr");
  const auto plainAt = std::search(plainOtherContent.begin(), plainOtherContent.end(), text.begin(), text.end());
  ASSERT_NE(plainOtherContent.end(), plainAt);
  *plainAt = 'S';
  // Without the certificate inside there is no key to check with, as the verifier receives nothing
  // but the SignedData.
  const Bytes withoutCertificate = opensslSigned(dir, text, set.signCertificate, set.signPrivateKeyInfo, "-nocerts");
  // The expected codes form two groups: BAD_SIGNATURE for input that parses but does not verify,
  // BAD_ENCODING for input that is not a complete SignedData carrying its signer's certificate.
  const struct {
    const char *name;
    Bytes in;
    int expected;
  } cases[] = {
      {"changed content", otherContent, VLT_ERR_PKI_BAD_SIGNATURE},
      {"changed signature", badSignature, VLT_ERR_PKI_BAD_SIGNATURE},
      {"changed content, no signed attributes", plainOtherContent, VLT_ERR_PKI_BAD_SIGNATURE},
      {"signer's certificate not carried", withoutCertificate, VLT_ERR_PKI_BAD_ENCODING},
      {"bytes after the structure", trailing, VLT_ERR_PKI_BAD_ENCODING},
      {"a data ContentInfo", encodeData({'a'}), VLT_ERR_PKI_BAD_ENCODING},
      {"truncated", Bytes(good.begin(), good.begin() + good.size() / 2), VLT_ERR_PKI_BAD_ENCODING},
      {"not DER", Bytes(40, 0x30), VLT_ERR_PKI_BAD_ENCODING},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes content, signer;
    EXPECT_EQ(c.expected, verify(c.in, content, signer));
    EXPECT_EQ(Bytes{0xA5}, content);  // outputs untouched on failure
    EXPECT_EQ(Bytes{0xA5}, signer);
  }
}

TEST(Pkc, HashAlgorithmOfTheCertificateSignature) {
  const auto &set = npkiSet();
  TempDir dir;
  // One key signs all three certificates, so the digest named in the signature algorithm is what
  // changes between the cases.
  writeFile(dir.file("key.der"), set.signPrivateKeyInfo);
  const struct {
    const char *digest;
    int expected;
  } cases[] = {{"-sha1", VLT_HASH_SHA1}, {"-sha256", VLT_HASH_SHA256}, {"-sha512", VLT_HASH_SHA512}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.digest);
    const Command made = run("openssl req -x509 -new -keyform DER -key " + quote(dir.file("key.der")) + " -subj /CN=x -days 1 " +
                             c.digest + " -outform DER -out " + quote(dir.file("cert.der")));
    ASSERT_EQ(0, made.status) << made.output;
    const Bytes cert = readFile(dir.file("cert.der"));
    const VLT_BIN in = borrow(cert);
    // Declared anew for each case, so the answer to the previous one cannot pass for this one.
    int algorithm = 0;
    ASSERT_EQ(0, VLT_PKC_GetHashAlg(&algorithm, &in));
    EXPECT_EQ(c.expected, algorithm);
  }
  // The header 30 30 promises 48 bytes and only 6 follow, so there is no certificate to take an
  // algorithm from.
  const Bytes garbage(8, 0x30);
  const VLT_BIN in = borrow(garbage);
  int algorithm = 0;
  EXPECT_EQ(VLT_ERR_PKI_BAD_CERTIFICATE, VLT_PKC_GetHashAlg(&algorithm, &in));
}

}  // namespace
