// Certificates for the tests of the certificate object: NPKI and GPKI sets from the fixture
// generator (keys cached across test processes), and small self-made certificates with chosen
// names, key usages and key algorithm labels for the classification rules.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <memory>

#include "OMKICertificate.h"
#include "omk/fixture.h"

namespace omk::test {

using Bytes = std::vector<uint8_t>;

// One generator per test process; its keys live in $OMK_BINARY_DIR/fixture-keys.
omk::fixture::Generator &generator();

// The NPKI set every test starts from (signing and key-management pairs under `password`).
omk::fixture::CertificateSet npkiSet(const std::string &password = "a1234567!", bool keyManagement = true);

// A new object initialised from the four parts of a set (the call is expected to return 0).
std::unique_ptr<OMKICertificate> loadSet(const omk::fixture::CertificateSet &set);
// The stored bytes of one slot (getCertificateDER, getKeyDER, getKMCertificateDER, getKMKeyDER).
Bytes slotBytes(int (OMKICertificate::*getter)(unsigned char **, unsigned int *), OMKICertificate &certificate);
// What the toolkit answers for a key and a password: 0 when it opens.
int openKey(const Bytes &encryptedKey, const std::string &password);
// The same key under another password (the toolkit's password change).
Bytes reencryptKey(const Bytes &encryptedKey, const std::string &from, const std::string &to);

// Name attributes in DER order, least specific first: {{"C", "kr"}, {"O", "yessign"}, {"CN", "x"}}.
using Name = std::vector<std::pair<std::string, std::string>>;

struct CertificateProfile {
  Name subject = {};
  Name issuer = {};           // empty: the subject (self-signed)
  std::string keyUsage = {};  // OpenSSL configuration text ("digitalSignature,keyEncipherment"); empty: none
  bool kcdsa = false;    // subject public key labelled KCDSA (1.2.410.200004.1.21)
};

// A DER certificate signed by a throw-away key (its signature is not meant to verify).
Bytes makeCertificate(const CertificateProfile &profile);

// Writes bytes to a host file.
void writeHostFile(const std::string &path, const Bytes &bytes);
// PEM text of a DER certificate.
std::string pemOf(const Bytes &der);
// Runs a shell command; its exit status, with standard output and error in `output`.
int runCommand(const std::string &command, std::string &output);

}  // namespace omk::test
