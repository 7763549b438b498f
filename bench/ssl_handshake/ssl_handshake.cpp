// Full TLS 1.0 handshakes (RSA 2048, suite 0x002F, no resumption) on loopback, each server in a
// thread of this process with the same certificate and key:
//   OurServer      the library's server
//   LibsslServer   OpenSSL's libssl at TLS 1.0 with the same suite, tickets and session cache off
//   RsaDecrypt     one EVP_PKEY_decrypt of a 48-byte premaster secret with the same RSA-2048 key
//   Transport      no cryptography: the socket calls of our server's handshake with the same byte
//                  counts, so RSA / (RSA + Transport) is the best ratio these calls allow (its
//                  client sends without computing, so these calls may cost it a little less)
// Both servers are driven by the same client, the library's own, one connection per iteration:
// connect, handshake, close_notify. server_cpu_us is the server thread's CPU time per handshake
// (the RSA case: per decryption); rsa_beside_us the CPU of one more decryption that each server
// thread runs after every connection, outside its window, so that the two meet the same load. The
// ratios of the RSA operation to each server's CPU come last.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VortaAcSSL.h"
#include "callbacks.h"
#include "common/ratios.h"
#include "common/thread_cpu.h"
#include "omk/owner.h"
#include "platform/sockets.h"

namespace {

constexpr uint8_t kAes128Sha = VLT_SSL_OPT_RSA_AES_128_CBC_SHA;

using CtxPtr = omk::Owner<VLT_SSL_CTX, VLT_SSL_DestroyCTX>;

// A self-signed RSA 2048 certificate and key made with the OpenSSL command line.
struct Credentials {
  std::string dir, cert, key;
  Credentials() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ommica-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout '" + key +
                            "' -out '" + cert + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl req failed");
  }
  ~Credentials() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Credentials &credentials() {
  static const Credentials c;
  return c;
}

// One EVP_PKEY_decrypt of a 48-byte premaster secret encrypted to the server's key.
class RsaOperation {
 public:
  RsaOperation() {
    FILE *file = std::fopen(credentials().key.c_str(), "r");
    key_.reset(file != nullptr ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr);
    if (file != nullptr) std::fclose(file);
    if (key_) ctx_.reset(EVP_PKEY_CTX_new(key_.get(), nullptr));
    unsigned char premaster[48] = {3, 1};
    EVP_PKEY_CTX *c = ctx_.get();
    ready_ = c != nullptr && EVP_PKEY_encrypt_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) == 1 &&
             EVP_PKEY_encrypt(c, encrypted_, &length_, premaster, sizeof premaster) == 1 &&
             EVP_PKEY_decrypt_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) == 1;
  }
  bool ready() const { return ready_; }
  bool run() {
    unsigned char plain[256];
    size_t n = sizeof plain;
    return ready_ && EVP_PKEY_decrypt(ctx_.get(), plain, &n, encrypted_, length_) == 1 && n == 48;
  }

 private:
  omk::Owner<EVP_PKEY, EVP_PKEY_free> key_;
  omk::Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx_;
  unsigned char encrypted_[256] = {};
  size_t length_ = sizeof encrypted_;
  bool ready_ = false;
};

// A loopback server thread that takes connections until stopped and adds up its own CPU time
// per connection, from the accepted socket to its close.
class ServerThread {
 public:
  virtual ~ServerThread() = default;
  uint16_t port() const { return port_; }
  int failures() const { return failures_; }
  // Mean server CPU per connection in microseconds; read after stop().
  double cpuMicrosPerConnection() const { return connections_ > 0 ? cpuSeconds_ * 1e6 / connections_ : 0; }
  // Mean CPU of the RSA operation run beside each connection (0 when the server runs none).
  double rsaMicrosBeside() const { return connections_ > 0 ? rsaSeconds_ * 1e6 / connections_ : 0; }

 protected:
  void start() {
    listener_ = platform::tcpListen("127.0.0.1", 0, &port_);
    if (listener_ < 0) throw std::runtime_error("listen");
    thread_ = std::thread([this] { serve(); });
  }
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    platform::socketClose(listener_);
  }
  // One connection on fd: handshake and the client's close_notify. False when it failed.
  virtual bool handle(int fd) = 0;
  // After each connection, outside its window: one RSA operation with the server's key, timed on
  // its own, so the handshake and its floor meet the same load on the same thread.
  void runRsaBeside() { rsa_ = std::make_unique<RsaOperation>(); }

 private:
  void serve() {
    while (!stop_) {
      const int fd = platform::tcpAccept(listener_, 1);
      if (fd < 0) continue;
      const double start = omk::bench::threadCpuSeconds();
      if (!handle(fd)) ++failures_;
      platform::socketClose(fd);
      const double end = omk::bench::threadCpuSeconds();
      cpuSeconds_ += end - start;
      ++connections_;
      if (rsa_) {
        if (!rsa_->run()) ++failures_;
        rsaSeconds_ += omk::bench::threadCpuSeconds() - end;
      }
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> failures_{0};
  double cpuSeconds_ = 0;
  double rsaSeconds_ = 0;
  long connections_ = 0;
  std::unique_ptr<RsaOperation> rsa_;
  std::thread thread_;
};

class OurServer : public ServerThread {
 public:
  OurServer() {
    if (!peer_.credentials.loadOwn(credentials().cert, credentials().key).empty()) throw std::runtime_error("key");
    peer_.cacheSessions = false;  // every handshake is a full one
    callbacks_ = vltssl::bindPeer(0, &peer_, false);
    // A server that keeps no sessions needs no session callbacks; the library makes the session ID.
    callbacks_.sessioncb_createsession = nullptr;
    callbacks_.sessioncb_readsession = nullptr;
    callbacks_.sessioncb_writesession = nullptr;
    VLT_SSL_SERVER_OPTIONS o{};
    o.suites[0] = kAes128Sha;
    o.suiteCount = 1;
    o.compressionCount = 1;
    config_.reset(VLT_SSL_CreateCTX());
    if (VLT_SSL_InitServer(config_.get(), &callbacks_, &o) != 0) throw std::runtime_error("server init");
    runRsaBeside();
    start();
  }
  ~OurServer() override { stop(); }
  using ServerThread::stop;

 private:
  bool handle(int fd) override {
    CtxPtr ctx(VLT_SSL_CopyCTX(config_.get()));
    if (VLT_SSL_Accept(ctx.get(), fd) != 0) return false;
    unsigned char buffer[64];
    int n = 0;
    VLT_SSL_Read(ctx.get(), buffer, &n, sizeof buffer);  // the client's close_notify
    return true;
  }

  vltssl::Peer peer_;
  VLT_SSL_CALLBACKS callbacks_{};
  CtxPtr config_;
};

class LibsslServer : public ServerThread {
 public:
  LibsslServer() : ctx_(SSL_CTX_new(TLS_server_method())) {
    SSL_CTX_set_security_level(ctx_, 0);
    SSL_CTX_set_min_proto_version(ctx_, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx_, TLS1_VERSION);
    SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_set_cipher_list(ctx_, "AES128-SHA:@SECLEVEL=0") != 1 ||
        SSL_CTX_use_certificate_file(ctx_, credentials().cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, credentials().key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("libssl server set-up");
    runRsaBeside();
    start();
  }
  ~LibsslServer() override {
    stop();
    SSL_CTX_free(ctx_);
  }
  using ServerThread::stop;

 private:
  bool handle(int fd) override {
    SSL *ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    const bool ok = SSL_accept(ssl) == 1 && SSL_version(ssl) == TLS1_VERSION;
    if (ok) {
      unsigned char buffer[64];
      SSL_read(ssl, buffer, sizeof buffer);  // the client's close_notify
    }
    SSL_free(ssl);
    return ok;
  }

  SSL_CTX *ctx_;
};

// The bytes each side hands to one send in our handshake, in order (seen with strace): the
// ClientHello; ServerHello, Certificate and ServerHelloDone; ClientKeyExchange, ChangeCipherSpec and
// Finished; ChangeCipherSpec and Finished; close_notify. The server's first flight is 93 bytes of
// framing and hello around the certificate.
struct Flights {
  size_t clientHello = 50, serverHello = 0, clientFlight = 326, serverFinished = 59, closeNotify = 37;
  Flights() {
    FILE *file = std::fopen(credentials().cert.c_str(), "r");
    X509 *cert = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr) std::fclose(file);
    const int der = cert != nullptr ? i2d_X509(cert, nullptr) : -1;
    X509_free(cert);
    if (der <= 0) throw std::runtime_error("certificate");
    serverHello = 93 + static_cast<size_t>(der);
  }
};

bool sendBytes(int fd, size_t n) {
  const std::vector<uint8_t> bytes(n, 0x17);
  for (size_t sent = 0; sent < n;) {
    const int k = platform::socketSend(fd, bytes.data() + sent, n - sent);
    if (k <= 0) return false;
    sent += static_cast<size_t>(k);
  }
  return true;
}

// Receives exactly n bytes, asking for as much as our read-ahead buffer holds each time.
bool receiveBytes(int fd, size_t n) {
  uint8_t buffer[18437];
  for (size_t got = 0; got < n;) {
    const int k = platform::socketRecv(fd, buffer, sizeof buffer);
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

class TransportServer : public ServerThread {
 public:
  TransportServer() {
    runRsaBeside();
    start();
  }
  ~TransportServer() override { stop(); }
  using ServerThread::stop;

 private:
  bool handle(int fd) override {
    return receiveBytes(fd, flights_.clientHello) && sendBytes(fd, flights_.serverHello) &&
           receiveBytes(fd, flights_.clientFlight) && sendBytes(fd, flights_.serverFinished) &&
           receiveBytes(fd, flights_.closeNotify);
  }

  Flights flights_;
};

// The client: full handshakes, nothing resumed.
void runHandshakes(benchmark::State &state, uint16_t port) {
  vltssl::Peer peer;
  VLT_SSL_CALLBACKS callbacks = vltssl::bindPeer(1, &peer, false);
  VLT_SSL_CLIENT_OPTIONS o{};
  o.suites[0] = kAes128Sha;
  o.suiteCount = 1;
  o.compressionCount = 1;
  o.versionMajor = 3;
  o.versionMinor = 1;
  CtxPtr config(VLT_SSL_CreateCTX());
  if (VLT_SSL_InitClient(config.get(), &callbacks, &o) != 0) {
    state.SkipWithError("client init");
    return;
  }
  for (auto _ : state) {
    const int fd = platform::tcpConnect("127.0.0.1", port, 20);
    CtxPtr ctx(VLT_SSL_CopyCTX(config.get()));
    const int rc = VLT_SSL_Connect(ctx.get(), fd);
    VLT_SSL_Close(ctx.get());
    platform::socketClose(fd);
    if (rc != 0) {
      state.SkipWithError(VLT_SSL_GetErrorReason(rc, 1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Server>
void Handshakes(benchmark::State &state) {
  Server server;
  runHandshakes(state, server.port());
  server.stop();
  if (server.failures() > 0) state.SkipWithError("the server failed a handshake");
  state.counters["server_cpu_us"] = server.cpuMicrosPerConnection();
  state.counters["rsa_beside_us"] = server.rsaMicrosBeside();
}

void TransportBench(benchmark::State &state) {
  TransportServer server;
  const Flights flights;
  for (auto _ : state) {
    const int fd = platform::tcpConnect("127.0.0.1", server.port(), 20);
    const bool ok = fd >= 0 && sendBytes(fd, flights.clientHello) && receiveBytes(fd, flights.serverHello) &&
                    sendBytes(fd, flights.clientFlight) && receiveBytes(fd, flights.serverFinished) &&
                    sendBytes(fd, flights.closeNotify);
    platform::socketClose(fd);
    if (!ok) {
      state.SkipWithError("transport exchange failed");
      break;
    }
  }
  server.stop();
  if (server.failures() > 0) state.SkipWithError("the server failed an exchange");
  state.counters["server_cpu_us"] = server.cpuMicrosPerConnection();
  state.counters["rsa_beside_us"] = server.rsaMicrosBeside();
}

void OurServerBench(benchmark::State &state) { Handshakes<OurServer>(state); }
void LibsslServerBench(benchmark::State &state) { Handshakes<LibsslServer>(state); }

// The floor of a server's work: the RSA private operation of the key exchange, with the same key.
void RsaDecrypt(benchmark::State &state) {
  RsaOperation rsa;
  double cpu = 0;
  if (!rsa.ready()) state.SkipWithError("RSA set-up failed");
  for (auto _ : state) {
    if (!rsa.ready()) break;
    const double start = omk::bench::threadCpuSeconds();
    const bool ok = rsa.run();
    cpu += omk::bench::threadCpuSeconds() - start;
    if (!ok) {
      state.SkipWithError("RSA decryption failed");
      break;
    }
  }
  if (state.iterations() > 0) state.counters["server_cpu_us"] = cpu * 1e6 / static_cast<double>(state.iterations());
}

BENCHMARK(RsaDecrypt)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(OurServerBench)->Name("OurServer")->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(LibsslServerBench)->Name("LibsslServer")->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(TransportBench)->Name("Transport")->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  return omk::bench::runWithRatios(
      argc, argv,
      {{"RSA-2048 private op / our server CPU per handshake", "RsaDecrypt", "OurServer",
        "server_cpu_us"},
       {"RSA-2048 private op / libssl server CPU per handshake", "RsaDecrypt", "LibsslServer",
        "server_cpu_us"},
       {"same, RSA op beside each handshake on the server thread: ours", "OurServer", "OurServer",
        "server_cpu_us", "rsa_beside_us"},
       {"same, RSA op beside each handshake on the server thread: libssl", "LibsslServer", "LibsslServer",
        "server_cpu_us", "rsa_beside_us"},
       {"best reachable with these socket calls = RSA / (RSA + transport)", "Transport", "Transport",
        "rsa_beside_us", "", "Transport", "server_cpu_us"}},
      {{"transport-only server CPU per handshake (us)", "Transport", "server_cpu_us"}});
}
