// Full TLS 1.0 handshakes (RSA 2048, suite 0x002F, no resumption) per second on loopback:
//   BM_OurServer      our server in a thread of this process
//   BM_OpenSslServer  `openssl s_server -tls1` as a child process, same certificate and key
// Both are driven by the same client, the library's own, one connection per iteration: connect,
// handshake, close_notify. Compare the items_per_second of the two.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "VortaAcSSL.h"
#include "callbacks.h"
#include "platform/sockets.h"

namespace {

constexpr uint8_t kAes128Sha = VLT_SSL_OPT_RSA_AES_128_CBC_SHA;

struct CtxFree {
  void operator()(VLT_SSL_CTX *c) const { VLT_SSL_DestroyCTX(c); }
};
using CtxPtr = std::unique_ptr<VLT_SSL_CTX, CtxFree>;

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

// Our server: accepts connections until stopped, one handshake each.
class OurServer {
 public:
  OurServer() {
    peer_.credentials.loadOwn(credentials().cert, credentials().key);
    callbacks_ = vltssl::bindPeer(0, &peer_, false);
    VLT_SSL_SERVER_OPTIONS o{};
    o.suites[0] = kAes128Sha;
    o.suiteCount = 1;
    o.compressionCount = 1;
    config_.reset(VLT_SSL_CreateCTX());
    if (VLT_SSL_InitServer(config_.get(), &callbacks_, &o) != 0) throw std::runtime_error("server init");
    listener_ = platform::tcpListen("127.0.0.1", 0, &port_);
    if (listener_ < 0) throw std::runtime_error("listen");
    thread_ = std::thread([this] { serve(); });
  }
  ~OurServer() {
    stop_ = true;
    thread_.join();
    platform::socketClose(listener_);
  }
  uint16_t port() const { return port_; }
  int failures() const { return failures_; }

 private:
  void serve() {
    while (!stop_) {
      const int fd = platform::tcpAccept(listener_, 1);
      if (fd < 0) continue;
      CtxPtr ctx(VLT_SSL_CopyCTX(config_.get()));
      if (VLT_SSL_Accept(ctx.get(), fd) == 0) {
        unsigned char buffer[64];
        int n = 0;
        VLT_SSL_Read(ctx.get(), buffer, &n, sizeof buffer);  // the client's close_notify
      } else {
        ++failures_;
      }
      platform::socketClose(fd);
    }
  }

  vltssl::Peer peer_;
  VLT_SSL_CALLBACKS callbacks_{};
  CtxPtr config_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> failures_{0};
  std::thread thread_;
};

// openssl s_server on a free loopback port.
class OpenSslServer {
 public:
  OpenSslServer() {
    // A file of its own: each run of the benchmark starts a new server.
    static int runs = 0;
    const std::string out = credentials().dir + "/s_server" + std::to_string(++runs) + ".out";
    pid_ = ::fork();
    if (pid_ == 0) {
      // Our client closes right after its close_notify; s_server's answer to it must not kill it.
      ::signal(SIGPIPE, SIG_IGN);
      std::freopen(out.c_str(), "w", stdout);
      std::freopen("/dev/null", "r", stdin);
      ::execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", credentials().cert.c_str(), "-key",
               credentials().key.c_str(), "-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0", "-no_ticket", "-www",
               static_cast<char *>(nullptr));
      ::_exit(127);
    }
    // The whole line: a line still being written would give a wrong port.
    const std::regex accept("ACCEPT 127.0.0.1:([0-9]+)\n");
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      std::ifstream in(out);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::smatch m;
      if (std::regex_search(text, m, accept)) port_ = static_cast<uint16_t>(std::stoi(m[1]));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port_ == 0) throw std::runtime_error("s_server did not start");
  }
  ~OpenSslServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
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

void BM_OurServer(benchmark::State &state) {
  OurServer server;
  runHandshakes(state, server.port());
  if (server.failures() > 0) state.SkipWithError("the server failed a handshake");
}

void BM_OpenSslServer(benchmark::State &state) {
  OpenSslServer server;
  runHandshakes(state, server.port());
}

BENCHMARK(BM_OurServer)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_OpenSslServer)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
