// Suite 0x002F (AES-128-CBC with HMAC-SHA1) under TLS 1.0, 16347-byte fragments (the largest the
// library writes), each protected and then verified and decrypted:
//   Ours            the library's record protection
//   OpenSslEvp      the same work done directly with OpenSSL's EVP AES-128-CBC and HMAC-SHA1
//   OpenSslTls      OpenSSL's own TLS 1.0 record layer (SSL_write / SSL_read over memory BIOs)
// Bytes per second count the fragment bytes, so the three read side by side.
// The Unprotect* cases time failing records: a bad MAC behind the longest and the shortest sound
// padding, and a bad padding; the three should cost the same.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <vector>

#include "crypto/codes.h"
#include "crypto/protection.h"

using namespace omk::ssl::crypto;

namespace {

constexpr size_t kFragment = 16347;
constexpr uint16_t kTls10 = 0x0301;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 13);
  return out;
}

void check(bool ok, benchmark::State &state, const char *what) {
  if (!ok) state.SkipWithError(what);
}

void Ours(benchmark::State &state) {
  const SuiteParams &suite = *findSuite(0x002F);
  const auto mac = pattern(20, 1), key = pattern(16, 2), iv = pattern(16, 3);
  RecordProtection writer, reader;
  writer.init(Version::Tls10, suite, mac, key, iv);
  reader.init(Version::Tls10, suite, mac, key, iv);
  const auto fragment = pattern(kFragment, 4);
  std::vector<uint8_t> record;
  record.reserve(kFragment + 64);
  for (auto _ : state) {
    size_t length = 0;
    bool ok = writer.protect(23, kTls10, fragment, record) == 0 &&
              reader.unprotect(23, kTls10, record, length) == 0 && length == kFragment;
    if (!ok) {
      state.SkipWithError("record did not round-trip");
      break;
    }
    benchmark::DoNotOptimize(record.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFragment));
}
BENCHMARK(Ours);

// One direction of OpenSSL EVP work: HMAC-SHA1 keyed once, AES-128-CBC chained in a running context.
struct EvpSide {
  EVP_CIPHER_CTX *cipher = EVP_CIPHER_CTX_new();
  EVP_MAC *macAlgorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX *keyed = EVP_MAC_CTX_new(macAlgorithm);
  uint64_t sequence = 0;

  EvpSide(bool encrypt, const std::vector<uint8_t> &mac, const std::vector<uint8_t> &key,
          const std::vector<uint8_t> &iv) {
    EVP_CipherInit_ex2(cipher, EVP_aes_128_cbc(), key.data(), iv.data(), encrypt ? 1 : 0, nullptr);
    EVP_CIPHER_CTX_set_padding(cipher, 0);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(keyed, mac.data(), mac.size(), params);
  }
  ~EvpSide() {
    EVP_MAC_CTX_free(keyed);
    EVP_MAC_free(macAlgorithm);
    EVP_CIPHER_CTX_free(cipher);
  }
  bool mac(const uint8_t *data, size_t n, uint8_t *out) {
    uint8_t header[13];
    for (int i = 0; i < 8; ++i) header[i] = static_cast<uint8_t>(sequence >> (56 - 8 * i));
    ++sequence;
    header[8] = 23;
    header[9] = 3;
    header[10] = 1;
    header[11] = static_cast<uint8_t>(n >> 8);
    header[12] = static_cast<uint8_t>(n);
    EVP_MAC_CTX *c = EVP_MAC_CTX_dup(keyed);
    size_t len = 0;
    bool ok = c != nullptr && EVP_MAC_update(c, header, sizeof header) == 1 && EVP_MAC_update(c, data, n) == 1 &&
              EVP_MAC_final(c, out, &len, 20) == 1;
    EVP_MAC_CTX_free(c);
    return ok;
  }
  bool run(uint8_t *data, size_t n) {
    int out = 0;
    return EVP_CipherUpdate(cipher, data, &out, data, static_cast<int>(n)) == 1 && static_cast<size_t>(out) == n;
  }
};

void OpenSslEvp(benchmark::State &state) {
  const auto mac = pattern(20, 1), key = pattern(16, 2), iv = pattern(16, 3);
  EvpSide writer(true, mac, key, iv), reader(false, mac, key, iv);
  const auto fragment = pattern(kFragment, 4);
  const size_t padding = 15 - (kFragment + 20) % 16;
  const size_t total = kFragment + 20 + padding + 1;
  std::vector<uint8_t> record(total);
  for (auto _ : state) {
    std::copy(fragment.begin(), fragment.end(), record.begin());
    uint8_t expected[20];
    bool ok = writer.mac(fragment.data(), kFragment, record.data() + kFragment);
    std::fill(record.begin() + kFragment + 20, record.end(), static_cast<uint8_t>(padding));
    ok = ok && writer.run(record.data(), total) && reader.run(record.data(), total);
    const size_t p = record[total - 1];
    ok = ok && p + 21 <= total && reader.mac(record.data(), total - p - 21, expected) &&
         CRYPTO_memcmp(expected, record.data() + total - p - 21, 20) == 0;
    if (!ok) {
      state.SkipWithError("record did not round-trip");
      break;
    }
    benchmark::DoNotOptimize(record.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFragment));
}
BENCHMARK(OpenSslEvp);

// A throw-away RSA key and self-signed certificate for the OpenSSL server.
struct Credentials {
  EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
  X509 *cert = X509_new();
  Credentials() {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("bench"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~Credentials() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

SSL_CTX *tls10Context(bool server, const Credentials *credentials) {
  SSL_CTX *ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
  SSL_CTX_set_cipher_list(ctx, "AES128-SHA:@SECLEVEL=0");
  if (credentials != nullptr) {
    SSL_CTX_use_certificate(ctx, credentials->cert);
    SSL_CTX_use_PrivateKey(ctx, credentials->key);
  }
  return ctx;
}

void OpenSslTls(benchmark::State &state) {
  Credentials credentials;
  SSL_CTX *serverCtx = tls10Context(true, &credentials);
  SSL_CTX *clientCtx = tls10Context(false, nullptr);
  SSL *server = SSL_new(serverCtx);
  SSL *client = SSL_new(clientCtx);
  BIO *clientSide = nullptr, *serverSide = nullptr;
  BIO_new_bio_pair(&clientSide, 1 << 17, &serverSide, 1 << 17);
  SSL_set_bio(client, clientSide, clientSide);
  SSL_set_bio(server, serverSide, serverSide);
  SSL_set_connect_state(client);
  SSL_set_accept_state(server);
  for (int i = 0; i < 100 && (!SSL_is_init_finished(client) || !SSL_is_init_finished(server)); ++i) {
    SSL_do_handshake(client);
    SSL_do_handshake(server);
  }
  check(SSL_is_init_finished(client) && SSL_is_init_finished(server) &&
            SSL_version(client) == TLS1_VERSION,
        state, "OpenSSL TLS 1.0 handshake failed");
  const auto fragment = pattern(kFragment, 4);
  std::vector<uint8_t> received(kFragment);
  for (auto _ : state) {
    bool ok = SSL_write(client, fragment.data(), kFragment) == static_cast<int>(kFragment);
    size_t got = 0;
    while (ok && got < kFragment) {
      int n = SSL_read(server, received.data() + got, static_cast<int>(kFragment - got));
      ok = n > 0;
      got += n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (!ok) {
      state.SkipWithError("OpenSSL record did not round-trip");
      break;
    }
    benchmark::DoNotOptimize(received.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFragment));
  SSL_free(client);
  SSL_free(server);
  SSL_CTX_free(clientCtx);
  SSL_CTX_free(serverCtx);
}
BENCHMARK(OpenSslTls);

// A 256-byte record sealed by hand so that it fails in the chosen way, opened again and again (on a
// copy each time; a failing record leaves the reader on the same path).
enum Failure { kBadMacLongPadding, kBadMacNoPadding, kBadPadding };

void Unprotect(benchmark::State &state, Failure failure) {
  const SuiteParams &suite = *findSuite(0x002F);
  const auto mac = pattern(20, 1), key = pattern(16, 2), iv = pattern(16, 3);
  const size_t total = 512;
  const size_t padding = failure == kBadMacNoPadding ? 0 : 255;
  std::vector<uint8_t> plain = pattern(total - padding - 1, 5);  // the "MAC" in there is wrong
  plain.insert(plain.end(), padding + 1, static_cast<uint8_t>(padding));
  if (failure == kBadPadding) plain[total - 100] ^= 1;
  std::vector<uint8_t> record(total);
  uint32_t length = total;
  const QC_CIPHER_PARAM param{QC_MODE_CBC, iv.data(), 16, QC_CIPHER_FLAG_NO_PADDING};
  QC_Cipher_Encrypt(record.data(), &length, plain.data(), total, key.data(), 16, QC_CIPHER_AES128, &param);
  RecordProtection reader;
  reader.init(Version::Tls10, suite, mac, key, iv);
  std::vector<uint8_t> copy(total);
  for (auto _ : state) {
    std::copy(record.begin(), record.end(), copy.begin());
    size_t out = 0;
    if (reader.unprotect(23, kTls10, copy, out) != omk::ssl::codes::kBadRecordMac) {
      state.SkipWithError("record did not fail as a bad MAC");
      break;
    }
  }
}
BENCHMARK_CAPTURE(Unprotect, BadMacLongPadding, kBadMacLongPadding);
BENCHMARK_CAPTURE(Unprotect, BadMacNoPadding, kBadMacNoPadding);
BENCHMARK_CAPTURE(Unprotect, BadPadding, kBadPadding);

}  // namespace

BENCHMARK_MAIN();
