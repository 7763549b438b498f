// The build's development relay PKI and the root the core embeds.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "OMKMessage.h"
#include "OMKRelayEnvelope.h"
#include "OMKRelayRoot.h"
#include "OMKSecureEnvelope.h"
#include "omk/owner.h"
#include "reference_relay.h"

namespace {

using X509Ptr = omk::Owner<X509, X509_free>;

const std::string kPkiDir = OMK_RELAY_PKI_DIR;

// Skipping in SetUp keeps the test bodies from running, so they can build paths from kPkiDir
// without checking it.
class RelayPki : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kPkiDir.empty()) GTEST_SKIP() << "the build embeds a given relay root; no development PKI";
  }
};

TEST_F(RelayPki, TheCoreEmbedsTheDevelopmentRoot) {
  const std::vector<uint8_t> root = omk::test::certificateDer(kPkiDir + "/root.pem");
  const std::span<const uint8_t> embedded = omkRelayRootCertificate();
  EXPECT_EQ(std::vector<uint8_t>(embedded.begin(), embedded.end()), root);
}

// Takes one request through both halves: the client seals it with only the certificate, and the
// relay opens it with the private key. The pair is checked first, so a mismatched key and
// certificate show up before the envelope is involved.
TEST_F(RelayPki, TheRelayCredentialSealsAndOpensUnderTheEmbeddedRoot) {
  VLT_PRIVATE_KEY key{};
  ASSERT_EQ(omk::wire::loadRelayPrivateKey(omk::test::readText(kPkiDir + "/relay.key"), key), 0);
  const std::string certificate = omk::test::readText(kPkiDir + "/relay.pem");
  EXPECT_EQ(omk::wire::checkRelayKeyPair(certificate, key), 0);

  OMKSecureEnvelope client(certificate);
  OMKMessage request(5), received;
  request.setInt(0, 3);
  std::string sealed;
  ASSERT_EQ(client.seal(request, sealed), 0);
  OMKRelayEnvelope relay;
  EXPECT_EQ(relay.openRequest(sealed, key, received), 0);
  // The key is a plain struct that its user has to reset.
  VLT_PrivateKey_Reset(&key);
}

TEST_F(RelayPki, TheRelayCertificateNamesTheLoopbackAndItsKeyIsPrivate) {
  FILE *f = std::fopen((kPkiDir + "/relay.pem").c_str(), "r");
  ASSERT_NE(f, nullptr);
  X509Ptr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  ASSERT_TRUE(cert);
  // X509_check_host and X509_check_ip_asc return 1 for a match, 0 for none and a negative value on
  // error, hence the comparison with 1. Length 0 makes the host name count as NUL-terminated.
  EXPECT_EQ(X509_check_host(cert.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(cert.get(), "127.0.0.1", 0), 1);

  struct stat info {};
  ASSERT_EQ(::stat((kPkiDir + "/relay.key").c_str(), &info), 0);
  // The mask drops the file type bits: 0100600 becomes 0600, read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
