#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "OMKMessage.h"
#include "OMKRelayEnvelope.h"
#include "OMKSecureEnvelope.h"
#include "OMKWireForm.h"
#include "VortaAcPKI.h"
#include "hex_bytes.h"
#include "reference_relay.h"
#include "tls_pki.h"

namespace {

using omk::test::base64;
using omk::test::bytesOf;
using omk::test::certificateDer;
using omk::test::readText;
using omk::test::referenceOpen;
using omk::test::referenceSeal;
using omk::test::sha256;

// One relay credential under a root of its own, shared by the cases of this file.
class Envelope : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new omk::test::TlsPki(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  void SetUp() override {
    root_ = certificateDer(pki_->caCert);
    certificateText_ = readText(pki_->serverCert);
    ASSERT_EQ(omk::wire::loadRelayPrivateKey(readText(pki_->serverKey), relayKey_), 0);
  }
  void TearDown() override { VLT_PrivateKey_Reset(&relayKey_); }

  static OMKMessage uploadRequest() {
    OMKMessage request(5);
    request.setInt(0, 0);
    request.setText(2, "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08");
    request.setBytes(3, std::vector<uint8_t>{0x30, 0x82, 0x00, 0x00, 0x2B, 0x2F});
    request.setBytes(4, std::vector<uint8_t>(3000, 0xFB));  // Base64 of it is full of "+" and "/"
    return request;
  }
  // A sealed response to `sealed`, made by the wire module's relay side.
  std::string relayAnswer(const std::string &sealed, OMKMessage &response) {
    OMKRelayEnvelope relay;
    OMKMessage request;
    EXPECT_EQ(relay.openRequest(sealed, relayKey_, request), 0);
    std::string answer;
    EXPECT_EQ(relay.sealResponse(response, answer), 0);
    return answer;
  }
  static OMKMessage downloadResponse() {
    OMKMessage response(5);
    response.setBytes(2, std::vector<uint8_t>{0x30, 0x03, 0x02, 0x01, 0x03});
    response.setInt(3, 0);
    return response;
  }

  static omk::test::TlsPki *pki_;
  std::vector<uint8_t> root_;
  std::string certificateText_;
  VLT_PRIVATE_KEY relayKey_{};
};
omk::test::TlsPki *Envelope::pki_ = nullptr;

TEST_F(Envelope, ClientSealOpensWithPlainOpenSSL) {
  OMKSecureEnvelope client(certificateText_, root_);
  OMKMessage request = uploadRequest();
  std::string sealed;
  ASSERT_EQ(client.seal(request, sealed), 0);

  const omk::test::ReferenceRequest opened = referenceOpen(sealed, pki_->serverKey);
  EXPECT_TRUE(opened.checkMatches);
  omk::SecretBytes expected;
  ASSERT_EQ(request.serialize(expected), 0);
  EXPECT_EQ(opened.plain, std::vector<uint8_t>(expected.begin(), expected.end()));
  // Base64 goes out as it is: "+" and "/" unescaped, no line breaks.
  EXPECT_NE(sealed.find('+'), std::string::npos);
  EXPECT_NE(sealed.find('/'), std::string::npos);
  EXPECT_EQ(sealed.find_first_of("\r\n%"), std::string::npos);
}

TEST_F(Envelope, ClientOpensAResponseSealedByPlainOpenSSL) {
  OMKSecureEnvelope client(certificateText_, root_);
  OMKMessage request = uploadRequest();
  std::string sealed;
  ASSERT_EQ(client.seal(request, sealed), 0);
  const omk::test::ReferenceRequest opened = referenceOpen(sealed, pki_->serverKey);

  const std::vector<uint8_t> plain = {0, 0, 0, 0, 0, 0, 0, 2, '1', '7', 0, 4, 'b', 'u', 's', 'y'};
  OMKMessage response;
  ASSERT_EQ(client.open(referenceSeal(opened.sessionKey, opened.keyField, plain), response), 0);
  EXPECT_EQ(response.fieldCount(), 5);
  int32_t code = 0;
  std::string message;
  EXPECT_EQ(response.getInt(3, code), 0);
  EXPECT_EQ(response.getText(4, message), 0);
  EXPECT_EQ(code, 17);
  EXPECT_EQ(message, "busy");
}

TEST_F(Envelope, RelaySideOpensTheRequestAndAnswersUnderTheSameKey) {
  OMKSecureEnvelope client(certificateText_, root_);
  OMKMessage request = uploadRequest();
  std::string sealed;
  ASSERT_EQ(client.seal(request, sealed), 0);

  OMKRelayEnvelope relay;
  OMKMessage received;
  ASSERT_EQ(relay.openRequest(sealed, relayKey_, received), 0);
  EXPECT_EQ(received.fieldCount(), 5);
  EXPECT_EQ(omk::test::hex(received.view(3)), "308200002B2F");
  EXPECT_EQ(received.view(4).size(), 3000u);

  OMKMessage response = downloadResponse();
  std::string answer;
  ASSERT_EQ(relay.sealResponse(response, answer), 0);
  // The answer carries the request's key field and, checked apart from the module, the same key.
  EXPECT_EQ(answer.substr(0, answer.find(';')), sealed.substr(0, sealed.find(';')));
  EXPECT_EQ(answer.find_first_of("\r\n"), std::string::npos);
  const omk::test::ReferenceRequest reference = referenceOpen(answer, pki_->serverKey);
  EXPECT_TRUE(reference.checkMatches);

  OMKMessage opened;
  ASSERT_EQ(client.open(answer, opened), 0);
  EXPECT_EQ(omk::test::hex(opened.view(2)), "3003020103");
}

TEST_F(Envelope, AfterTheFirstResponseTheKeyFieldAndSessionKeyAreReused) {
  OMKSecureEnvelope client(certificateText_, root_);
  OMKMessage request = uploadRequest();
  std::string first, second;
  ASSERT_EQ(client.seal(request, first), 0);
  OMKMessage response = downloadResponse(), opened;
  const std::string answer = relayAnswer(first, response);
  ASSERT_EQ(client.open(answer, opened), 0);

  ASSERT_EQ(client.seal(request, second), 0);
  const std::string keyField = first.substr(0, first.find(';'));
  EXPECT_EQ(second.substr(0, second.find(';')), keyField);
  EXPECT_EQ(referenceOpen(second, pki_->serverKey).sessionKey, referenceOpen(first, pki_->serverKey).sessionKey);

  // Once fixed, a response must carry that key field.
  std::string otherKey = answer;
  otherKey[0] = otherKey[0] == 'A' ? 'B' : 'A';
  EXPECT_EQ(client.open(otherKey, opened), OMK_WIRE_KEY_FIELD_DIFFERS);
  EXPECT_EQ(client.open(answer, opened), 0);
}

TEST_F(Envelope, WithoutAResponseEverySealDrawsAFreshSessionKey) {
  OMKSecureEnvelope client(certificateText_, root_);
  OMKMessage request = uploadRequest();
  std::string first, second;
  ASSERT_EQ(client.seal(request, first), 0);
  ASSERT_EQ(client.seal(request, second), 0);
  EXPECT_NE(referenceOpen(first, pki_->serverKey).sessionKey, referenceOpen(second, pki_->serverKey).sessionKey);
}

TEST_F(Envelope, CertificateTextWithCarriageReturnsIsAccepted) {
  std::string crlf;
  for (char c : certificateText_) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  OMKSecureEnvelope client(crlf, root_);
  OMKMessage request = uploadRequest();
  std::string sealed;
  ASSERT_EQ(client.seal(request, sealed), 0);
  EXPECT_TRUE(referenceOpen(sealed, pki_->serverKey).checkMatches);
}

TEST_F(Envelope, SealFailsBeforeAnythingIsMadeWhenTheCertificateIsNotTrusted) {
  const struct {
    const char *name;
    std::string certificateText;
    std::vector<uint8_t> root;
    int status;
  } cases[] = {
      {"not under the root", certificateText_, certificateDer(pki_->otherCaCert), VLT_ERR_PKI_PATH_UNTRUSTED},
      {"no text", "", root_, OMK_WIRE_NO_CERTIFICATE_TEXT},
      {"no line feed", "-----BEGIN CERTIFICATE-----MIIB", root_, OMK_WIRE_BASE64_DECODE},
      {"not Base64", "-----BEGIN CERTIFICATE-----\n@@@@\n-----END CERTIFICATE-----\n", root_, OMK_WIRE_BASE64_DECODE},
      {"not a certificate", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", root_,
       VLT_ERR_PKI_BAD_CERTIFICATE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OMKSecureEnvelope client(c.certificateText, c.root);
    OMKMessage request = uploadRequest();
    std::string sealed = "untouched";
    EXPECT_EQ(client.seal(request, sealed), c.status);
    EXPECT_EQ(sealed, "untouched");
    EXPECT_FALSE(client.hasSessionKey());
  }
}

TEST_F(Envelope, ResponsesThatAreNotExactlyThreeCheckedPartsAreRefused) {
  using Parts = std::array<std::string, 3>;
  const std::string otherCheck = base64(sha256(bytesOf("other bytes")));
  const struct {
    const char *name;
    std::function<std::string(const Parts &)> body;
    int status;
  } cases[] = {
      {"as sent", [](const Parts &p) { return p[0] + ";" + p[1] + ";" + p[2]; }, 0},
      {"a semicolon after the check field", [](const Parts &p) { return p[0] + ";" + p[1] + ";" + p[2] + ";"; }, 0},
      {"two parts", [](const Parts &p) { return p[0] + ";" + p[1]; }, OMK_WIRE_MALFORMED},
      {"four parts", [](const Parts &p) { return p[0] + ";" + p[1] + ";" + p[2] + ";x"; }, OMK_WIRE_MALFORMED},
      {"line feed after the check field", [](const Parts &p) { return p[0] + ";" + p[1] + ";" + p[2] + "\n"; },
       OMK_WIRE_CHECK_MISMATCH},
      {"CR LF after the check field", [](const Parts &p) { return p[0] + ";" + p[1] + ";" + p[2] + "\r\n"; },
       OMK_WIRE_CHECK_MISMATCH},
      {"check of other bytes", [&](const Parts &p) { return p[0] + ";" + p[1] + ";" + otherCheck; },
       OMK_WIRE_CHECK_MISMATCH},
      {"empty payload", [](const Parts &p) { return p[0] + ";;" + p[2]; }, OMK_WIRE_EMPTY_PAYLOAD},
      {"payload not Base64", [](const Parts &p) { return p[0] + ";@@@@;" + p[2]; }, OMK_WIRE_BASE64_DECODE},
      {"payload of another key", [](const Parts &p) { return p[0] + ";" + base64(std::vector<uint8_t>(32, 7)) + ";" + p[2]; },
       -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OMKSecureEnvelope client(certificateText_, root_);
    OMKMessage request = uploadRequest(), response = downloadResponse();
    std::string sealed;
    ASSERT_EQ(client.seal(request, sealed), 0);
    const std::string answer = relayAnswer(sealed, response);
    const size_t first = answer.find(';'), second = answer.find(';', first + 1);
    const Parts parts = {answer.substr(0, first), answer.substr(first + 1, second - first - 1), answer.substr(second + 1)};

    OMKMessage opened(1);
    opened.setText(0, "kept");
    const int status = client.open(c.body(parts), opened);
    if (c.status == -1) {
      // Refused by the decryption or by the check, whichever notices first.
      EXPECT_TRUE(status == OMK_WIRE_DECRYPT || status == OMK_WIRE_CHECK_MISMATCH) << status;
    } else {
      EXPECT_EQ(status, c.status);
    }
    if (c.status != 0) {
      EXPECT_EQ(opened.fieldCount(), 1);
    }
  }
}

TEST_F(Envelope, RelaySideAnswersEveryKeyPayloadOrCheckFailureAlike) {
  OMKSecureEnvelope client(certificateText_, root_);
  OMKMessage request = uploadRequest();
  std::string sealed;
  ASSERT_EQ(client.seal(request, sealed), 0);
  const size_t first = sealed.find(';'), second = sealed.find(';', first + 1);
  const std::string key = sealed.substr(0, first);
  const std::string payload = sealed.substr(first + 1, second - first - 1);
  const std::string check = sealed.substr(second + 1);
  std::string otherKey = key;
  otherKey[10] = otherKey[10] == 'A' ? 'B' : 'A';
  std::string otherPayload = payload;
  otherPayload[otherPayload.size() - 30] = otherPayload[otherPayload.size() - 30] == 'A' ? 'B' : 'A';

  const struct {
    const char *name;
    std::string body;
    int status;
  } cases[] = {
      {"sealed by the client", sealed, 0},
      {"key field of another key", otherKey + ";" + payload + ";" + check, OMK_WIRE_CHECK_MISMATCH},
      {"key field not Base64", "@@;" + payload + ";" + check, OMK_WIRE_CHECK_MISMATCH},
      {"payload changed", key + ";" + otherPayload + ";" + check, OMK_WIRE_CHECK_MISMATCH},
      {"check of other bytes", key + ";" + payload + ";" + base64(sha256(bytesOf("x"))), OMK_WIRE_CHECK_MISMATCH},
      {"two parts", key + ";" + payload, OMK_WIRE_MALFORMED},
      {"empty payload", key + ";;" + check, OMK_WIRE_EMPTY_PAYLOAD},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OMKRelayEnvelope relay;
    OMKMessage received;
    EXPECT_EQ(relay.openRequest(c.body, relayKey_, received), c.status);
    OMKMessage response = downloadResponse();
    std::string answer;
    // Nothing opened, nothing to answer with.
    EXPECT_EQ(relay.sealResponse(response, answer), c.status == 0 ? 0 : OMK_WIRE_NO_SESSION_KEY);
  }
}

TEST_F(Envelope, AFieldTooLongForTheWireFailsTheSeal) {
  OMKSecureEnvelope client(certificateText_, root_);
  OMKMessage request = uploadRequest();
  request.setBytes(3, std::vector<uint8_t>(OMKMessage::kMaxFieldLength + 1, 0x30));
  std::string sealed = "untouched";
  EXPECT_EQ(client.seal(request, sealed), OMK_WIRE_NO_BUFFER);
  EXPECT_EQ(sealed, "untouched");
}

TEST_F(Envelope, RelayKeyFilesAreCheckedAgainstTheirCertificate) {
  EXPECT_EQ(omk::wire::checkRelayKeyPair(readText(pki_->serverCert), relayKey_), 0);
  EXPECT_EQ(omk::wire::checkRelayKeyPair(readText(pki_->clientCert), relayKey_), OMK_WIRE_BAD_PRIVATE_KEY);
  EXPECT_EQ(omk::wire::checkRelayKeyPair("not a certificate", relayKey_), OMK_WIRE_BAD_CERTIFICATE);

  VLT_PRIVATE_KEY key{};
  EXPECT_EQ(omk::wire::loadRelayPrivateKey("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", key),
            OMK_WIRE_BAD_PRIVATE_KEY);
  EXPECT_EQ(omk::wire::loadRelayPrivateKey(readText(pki_->serverCert), key), OMK_WIRE_BAD_PRIVATE_KEY);
  EXPECT_EQ(key.privateKeyInfo.length, 0u);
}

TEST(WireForm, TheBodyIsTheSealedTextBehindDataAsItStands) {
  const std::string sealed = "a+b/c==;d+/e;f=";
  const std::string body = omk::wire::formBody(sealed);
  EXPECT_EQ(body, "data=a+b/c==;d+/e;f=");
  std::string_view back;
  ASSERT_TRUE(omk::wire::sealedFromFormBody(body, back));
  EXPECT_EQ(back, sealed);
  EXPECT_FALSE(omk::wire::sealedFromFormBody("date=a;b;c", back));

  std::array<std::string_view, 3> parts;
  ASSERT_TRUE(omk::wire::splitSealed(back, parts));
  EXPECT_EQ(parts[0], "a+b/c==");
  EXPECT_EQ(parts[2], "f=");
  EXPECT_FALSE(omk::wire::splitSealed(";", parts));
  EXPECT_FALSE(omk::wire::splitSealed(";;", parts));
  EXPECT_TRUE(omk::wire::splitSealed(";;;", parts));
}

}  // namespace
