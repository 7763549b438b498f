// TLS 1.0 records of 16347-byte fragments (the largest the library writes), each protected and then
// verified and decrypted, for suites 0x002F (AES128-SHA), 0x0005 (RC4-SHA) and 0x000A (3DES-SHA):
//   Ours/<suite>    the library's record protection
//   Floor/<suite>   the same work done directly with OpenSSL's EVP cipher and HMAC-SHA1 in
//                   separate passes (2x cipher + 2x MAC)
//   Stitched        OpenSSL's one-pass AES-128-CBC-HMAC-SHA1 sealing and opening the 0x002F records
//   OpenSslTls      OpenSSL's own TLS 1.0 record layer (SSL_write / SSL_read over memory BIOs)
// Bytes per second count the fragment bytes, so all read side by side; the ratios come last.
// The Unprotect* cases time failing records: a bad MAC behind the longest and the shortest sound
// padding, and a bad padding; the three should cost the same.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <vector>

#include "common/ratios.h"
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

// A suite's record round trip with the library: protect, then unprotect.
void Ours(benchmark::State &state, uint16_t code) {
  const SuiteParams &suite = *findSuite(code);
  const auto mac = pattern(suite.macLength, 1), key = pattern(suite.keyMaterial, 2), iv = pattern(suite.ivLength, 3);
  RecordProtection writer, reader;
  if (writer.init(Version::Tls10, suite, mac, key, iv) != 0 || reader.init(Version::Tls10, suite, mac, key, iv) != 0) {
    state.SkipWithError("suite did not arm");
    return;
  }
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
BENCHMARK_CAPTURE(Ours, AES128_SHA, 0x002F);
BENCHMARK_CAPTURE(Ours, RC4_SHA, 0x0005);
BENCHMARK_CAPTURE(Ours, DES3_SHA, 0x000A);

// An OpenSSL context with the legacy provider, for RC4.
OSSL_LIB_CTX *legacyContext() {
  static OSSL_LIB_CTX *context = [] {
    OSSL_LIB_CTX *c = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(c, "default");
    OSSL_PROVIDER_load(c, "legacy");
    return c;
  }();
  return context;
}

// One direction of OpenSSL EVP work in separate passes: HMAC-SHA1 keyed once, the cipher chained
// (or streaming) in a running context. The floor a two-pass record protection can reach.
struct EvpSide {
  EVP_CIPHER *algorithm;
  EVP_CIPHER_CTX *cipher = EVP_CIPHER_CTX_new();
  EVP_MAC *macAlgorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX *keyed = EVP_MAC_CTX_new(macAlgorithm);
  uint64_t sequence = 0;

  EvpSide(const char *name, bool encrypt, const std::vector<uint8_t> &mac, const std::vector<uint8_t> &key,
          const std::vector<uint8_t> &iv)
      : algorithm(EVP_CIPHER_fetch(legacyContext(), name, nullptr)) {
    EVP_CipherInit_ex2(cipher, algorithm, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0, nullptr);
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
    EVP_CIPHER_free(algorithm);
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

// The same record round trip as Ours, done as 2x cipher + 2x MAC with EVP.
void Floor(benchmark::State &state, const char *cipherName) {
  const auto mac = pattern(20, 1);
  EVP_CIPHER *probe = EVP_CIPHER_fetch(legacyContext(), cipherName, nullptr);
  const size_t block = probe != nullptr ? static_cast<size_t>(EVP_CIPHER_get_block_size(probe)) : 0;
  const auto key = pattern(probe != nullptr ? static_cast<size_t>(EVP_CIPHER_get_key_length(probe)) : 0, 2);
  const auto iv = pattern(block > 1 ? block : 0, 3);
  EVP_CIPHER_free(probe);
  if (block == 0) {
    state.SkipWithError("cipher not available");
    return;
  }
  EvpSide writer(cipherName, true, mac, key, iv), reader(cipherName, false, mac, key, iv);
  const auto fragment = pattern(kFragment, 4);
  const size_t padding = block > 1 ? block - 1 - (kFragment + 20) % block : 0;
  const size_t total = kFragment + 20 + (block > 1 ? padding + 1 : 0);
  std::vector<uint8_t> record(total);
  for (auto _ : state) {
    std::copy(fragment.begin(), fragment.end(), record.begin());
    uint8_t expected[20];
    bool ok = writer.mac(fragment.data(), kFragment, record.data() + kFragment);
    std::fill(record.begin() + kFragment + 20, record.end(), static_cast<uint8_t>(padding));
    ok = ok && writer.run(record.data(), total) && reader.run(record.data(), total);
    const size_t p = block > 1 ? record[total - 1] + size_t{1} : 0;
    ok = ok && p + 20 <= total && reader.mac(record.data(), total - p - 20, expected) &&
         CRYPTO_memcmp(expected, record.data() + total - p - 20, 20) == 0;
    if (!ok) {
      state.SkipWithError("record did not round-trip");
      break;
    }
    benchmark::DoNotOptimize(record.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFragment));
}
BENCHMARK_CAPTURE(Floor, AES128_SHA, "AES-128-CBC");
BENCHMARK_CAPTURE(Floor, RC4_SHA, "RC4");
BENCHMARK_CAPTURE(Floor, DES3_SHA, "DES-EDE3-CBC");

// OpenSSL's one-pass AES-128-CBC-HMAC-SHA1 in its TLS 1.0 record mode, sealing and opening the
// same records directly: the reference the library's 0x002F round trip is held against.
struct StitchedSide {
  EVP_CIPHER *algorithm = EVP_CIPHER_fetch(nullptr, "AES-128-CBC-HMAC-SHA1", nullptr);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  uint64_t sequence = 0;
  bool ready = false;
  StitchedSide(bool encrypt, const std::vector<uint8_t> &mac, const std::vector<uint8_t> &key,
               const std::vector<uint8_t> &iv) {
    ready = algorithm != nullptr && EVP_CipherInit_ex2(ctx, algorithm, key.data(), iv.data(), encrypt, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_MAC_KEY, 20, const_cast<uint8_t *>(mac.data())) > 0;
  }
  ~StitchedSide() {
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(algorithm);
  }
  // Hands the record header over; for sealing the answer is what MAC and padding add.
  int header(size_t length) {
    uint8_t aad[13];
    for (int i = 0; i < 8; ++i) aad[i] = static_cast<uint8_t>(sequence >> (56 - 8 * i));
    ++sequence;
    aad[8] = 23;
    aad[9] = 3;
    aad[10] = 1;
    aad[11] = static_cast<uint8_t>(length >> 8);
    aad[12] = static_cast<uint8_t>(length);
    return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_TLS1_AAD, sizeof aad, aad);
  }
};

void Stitched(benchmark::State &state) {
  const auto mac = pattern(20, 1), key = pattern(16, 2), iv = pattern(16, 3);
  StitchedSide writer(true, mac, key, iv), reader(false, mac, key, iv);
  if (!writer.ready || !reader.ready) {
    state.SkipWithError("no one-pass AES-128-CBC-HMAC-SHA1 on this machine");
    return;
  }
  const auto fragment = pattern(kFragment, 4);
  std::vector<uint8_t> record(kFragment + 64);
  for (auto _ : state) {
    std::copy(fragment.begin(), fragment.end(), record.begin());
    const int added = writer.header(kFragment);
    const auto total = static_cast<unsigned>(kFragment + static_cast<size_t>(added));
    bool ok = added > 0 && EVP_Cipher(writer.ctx, record.data(), record.data(), total) > 0 &&
              reader.header(total) > 0 && EVP_Cipher(reader.ctx, record.data(), record.data(), total) > 0 &&
              total - 21 - record[total - 1] == kFragment;
    if (!ok) {
      state.SkipWithError("record did not round-trip");
      break;
    }
    benchmark::DoNotOptimize(record.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFragment));
}
BENCHMARK(Stitched);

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

int main(int argc, char **argv) {
  return omk::bench::runWithRatios(
      argc, argv,
      {{"AES128-SHA round trip / one-pass AES-CBC-HMAC-SHA1", "Ours/AES128_SHA", "Stitched", "bytes_per_second"},
       {"AES128-SHA round trip / AES-CBC + 2x HMAC-SHA1 (floor)", "Ours/AES128_SHA", "Floor/AES128_SHA",
        "bytes_per_second"},
       {"RC4-SHA round trip / 2x RC4 + 2x HMAC-SHA1 (floor)", "Ours/RC4_SHA", "Floor/RC4_SHA", "bytes_per_second"},
       {"3DES-SHA round trip / 2x 3DES-CBC + 2x HMAC-SHA1 (floor)", "Ours/DES3_SHA", "Floor/DES3_SHA",
        "bytes_per_second"}});
}
