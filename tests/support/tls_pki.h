// Certificates and keys for SSL/TLS tests, made fresh with OpenSSL in a temporary folder that is
// removed again: a root authority and two RSA end entities (server and client) it signed.
//
//   omk::test::TlsPki pki;                    // RSA 2048, SHA-256 signatures, valid a day either side
//   pki.serverCert, pki.serverKey             // PEM files
//   omk::test::TlsPki big({.serverExtensionBytes = 17000});   // a server certificate over 16 KiB
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace omk::test {

class TlsPki {
 public:
  struct Options {
    int bits = 2048;
    // Filler in a private non-critical extension of the server certificate, to make it large.
    size_t serverExtensionBytes = 0;
  };
  TlsPki() : TlsPki(Options{}) {}
  explicit TlsPki(const Options &options);
  ~TlsPki();
  TlsPki(const TlsPki &) = delete;
  TlsPki &operator=(const TlsPki &) = delete;

  std::string dir;
  std::string caCert;  // also the file of trust anchors
  std::string serverCert, serverKey;
  std::string clientCert, clientKey;
  // A second authority that signed nothing here: chains do not verify against it.
  std::string otherCaCert;

  // DER of the server and client certificates.
  std::vector<unsigned char> serverDer, clientDer;
};

}  // namespace omk::test
