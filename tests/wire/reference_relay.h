// The relay's half of the envelope written straight on OpenSSL, apart from the wire module: it
// pins the algorithms (RSA PKCS#1 v1.5 key field, AES-128-CBC payload with the key as IV,
// Base64 of SHA-256 as check) that the real relay must agree with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace omk::test {

struct ReferenceRequest {
  std::string keyField;
  std::vector<uint8_t> sessionKey;
  std::vector<uint8_t> plain;  // the serialised message
  bool checkMatches = false;
};

// Opens "key;payload;check" with the PEM private key of a file; fails the test on a malformed text.
ReferenceRequest referenceOpen(const std::string &sealed, const std::string &keyFile);
// "key;payload;check" of a serialised response under a session key.
std::string referenceSeal(const std::vector<uint8_t> &sessionKey, const std::string &keyField,
                          const std::vector<uint8_t> &plain);

std::string base64(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> sha256(const std::vector<uint8_t> &bytes);
// DER of the first certificate of a PEM file.
std::vector<uint8_t> certificateDer(const std::string &pemFile);
std::string readText(const std::string &file);

}  // namespace omk::test
