/*
 * Signs a text with a loaded certificate set and lets the openssl program verify the result, so
 * the signed data is judged by a second implementation. The content and the signer's certificate
 * that openssl extracts are compared with what went in. The failure test checks the returned code,
 * the log line and that the out pointer stays null.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "OMKErrorState.h"
#include "OMKSignText.h"
#include "logged_machine.h"
#include "test_certificates.h"

namespace {

using omk::test::Bytes;

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Bytes derOfPem(const std::string &pem) {
  BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // Text without a readable certificate gives empty bytes, so the comparison in the test fails
  // instead of the helper crashing.
  if (x == nullptr) return {};
  unsigned char *der = nullptr;
  // With a null pointer passed in, i2d_X509 allocates the buffer itself, so it has to be released
  // with OPENSSL_free.
  const int n = i2d_X509(x, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  X509_free(x);
  return out;
}

TEST(SignText, OpensslVerifiesTheSignedDataAndFindsTheSigner) {
  omk::test::LoggedMachine machine(1);
  const auto set = omk::test::npkiSet();
  auto certificate = omk::test::loadSet(set);
  const std::string text = set.subject + "Thu Mar  4 10:11:12 2010\n";

  OMKSignText signer;
  VLT_BIN *signedData = nullptr;
  ASSERT_EQ(signer.sign(certificate.get(), text.c_str(), "a1234567!", &signedData), 0);
  ASSERT_NE(signedData, nullptr);
  const std::string folder = machine.profile.home();
  omk::test::writeHostFile(folder + "/signed.der", Bytes(signedData->value, signedData->value + signedData->length));
  VLT_BIN_Free(signedData);

  auto &gen = omk::test::generator();
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before openssl opens it.
  std::ofstream(folder + "/ca.pem") << omk::test::pemOf(gen.rootCertificate())
                                    << omk::test::pemOf(gen.authorityCertificate(set.issuerOrganisation));
  // Only the authorities are given: the signer's certificate must come from the message itself.
  std::string output;
  ASSERT_EQ(omk::test::runCommand("openssl cms -verify -inform DER -in " + folder + "/signed.der -CAfile " + folder +
                                      "/ca.pem -purpose any -out " + folder + "/content -signer " + folder + "/signer.pem",
                                  output),
            0)
      << output;
  EXPECT_EQ(readFile(folder + "/content"), text);
  // Comparing DER ignores differences in PEM layout or in text printed around the block.
  EXPECT_EQ(derOfPem(readFile(folder + "/signer.pem")), set.signCertificate);
}

TEST(SignText, FailuresReturnTheirCode) {
  omk::test::LoggedMachine machine(1);
  const auto set = omk::test::npkiSet();
  auto certificate = omk::test::loadSet(set);
  OMKSignText signer;
  VLT_BIN *out = nullptr;

  // The expected code comes from opening the key directly with the same wrong password, so the
  // test holds no fixed toolkit number and checks that sign() passes the code on unchanged.
  const int wrongCode = omk::test::openKey(set.signKey, "wrong");
  ASSERT_NE(wrongCode, 0);
  EXPECT_EQ(signer.sign(certificate.get(), "text", "wrong", &out), wrongCode);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(machine.countLines("[" + std::to_string(wrongCode) + "][Fail PKCS8 DecodeEncPrivKeyInfo]"), 1);

  EXPECT_EQ(signer.sign(certificate.get(), "text", "", &out), 450001);
  EXPECT_EQ(signer.sign(certificate.get(), "text", nullptr, &out), 450001);
  EXPECT_EQ(signer.sign(certificate.get(), "text", "a1234567!", nullptr), 450001);
  // An empty password, a null password and a null out pointer are each refused with the same code,
  // which makes three lines.
  EXPECT_EQ(machine.countLines("[450001][Invalid input parameter]"), 3);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
