// Upload-and-download pairs per second through omk-relay on loopback, with concurrent clients,
// against the floor the relay cannot beat: every request costs it one RSA-2048 private-key
// operation, so the RSA operations one core can do bound the requests one core can serve. The
// floor is taken side by side in the same run: a thread of this program decrypts with the relay's
// key all the while and counts its operations per second of its own CPU. The relay's CPU time
// (and, on Redis, Redis's as well: the store's work is part of serving a request) is read from
// /proc, so the rate per core used is compared with that floor (target: at least 0.8). Then what the two connections of a sealed request cost the relay alone,
// which bounds the ratio any relay could reach here. Then memory per stored item: the relay's
// resident memory and the SQLite files, and Redis's used_memory when redis-server is installed.
//
//   bench_relay [--clients N] [--seconds S] [--threads T] [--items N] [--store sqlite|redis]
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "redis_server.h"
#include "relay_client.h"
#include "relay_process.h"

namespace {

using namespace relaytest;
using omk::test::RelayProcess;

// RSA-2048 private-key operations with the relay's own key on a thread of its own, while a run
// goes on, per second of that thread's CPU.
class RsaFloor {
 public:
  RsaFloor() : m_thread([this] { run(); }) {}
  ~RsaFloor() { stop(); }
  double stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_cpu > 0 ? static_cast<double>(m_operations) / m_cpu : 0;
  }

 private:
  static double threadCpu() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }
  void run() {
    FILE *file = std::fopen(relayPkiFile("relay.key").c_str(), "r");
    EVP_PKEY *key = file != nullptr ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr) std::fclose(file);
    EVP_PKEY_CTX *encrypt = key != nullptr ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
    EVP_PKEY_CTX *decrypt = key != nullptr ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
    unsigned char secret[48] = {1}, sealed[256], opened[256];
    size_t sealedLength = sizeof sealed;
    const bool ready = encrypt != nullptr && decrypt != nullptr && EVP_PKEY_encrypt_init(encrypt) == 1 &&
                       EVP_PKEY_encrypt(encrypt, sealed, &sealedLength, secret, sizeof secret) == 1 &&
                       EVP_PKEY_decrypt_init(decrypt) == 1;
    const double start = threadCpu();
    while (ready && !m_stop) {
      size_t openedLength = sizeof opened;
      if (EVP_PKEY_decrypt(decrypt, opened, &openedLength, sealed, sealedLength) != 1) break;
      ++m_operations;
    }
    m_cpu = threadCpu() - start;
    EVP_PKEY_CTX_free(encrypt);
    EVP_PKEY_CTX_free(decrypt);
    EVP_PKEY_free(key);
  }

  std::atomic<bool> m_stop = false;
  long m_operations = 0;
  double m_cpu = 0;
  std::thread m_thread;
};

std::string capture(const std::string &command) {
  std::string out;
  if (FILE *pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

struct CpuTime {
  double user = 0, system = 0;
};

// User and system CPU seconds of a process.
CpuTime cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  CpuTime time;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) time.user = std::stod(field) / tick;
    if (i == 15) time.system = std::stod(field) / tick;
  }
  return time;
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

uintmax_t folderBytes(const std::string &folder) {
  uintmax_t total = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

long redisUsedMemory(const RedisServer &redis) {
  const std::string socket = redis.url().substr(std::string("redis+unix:").size());
  const std::string info = capture("redis-cli -s '" + socket + "' info memory 2>/dev/null");
  const size_t at = info.find("used_memory:");
  return at == std::string::npos ? -1 : std::atol(info.c_str() + at + 12);
}

struct Options {
  int clients = 8;
  int seconds = 10;
  int threads = 0;
  int items = 2000;
  bool redis = false;  // the timed run on Redis instead of SQLite
};

// Uploads items of a typical PKCS#12 size, the same signed text for all.
bool fill(uint16_t port, int items, const std::string &prefix, const Bytes &signedData) {
  for (int i = 0; i < items; ++i)
    if (upload(port, hashCodeOf(prefix + std::to_string(i)), randomBytes(2600), signedData).result != 0) return false;
  return true;
}

struct Run {
  double wall = 0;
  CpuTime cpu;  // the relay's (and its Redis's), over the run
};

CpuTime cpuSeconds(const std::vector<pid_t> &pids) {
  CpuTime sum;
  for (const pid_t pid : pids) {
    const CpuTime one = cpuSeconds(pid);
    sum.user += one.user;
    sum.system += one.system;
  }
  return sum;
}

// Runs turn(client, i) from every client until the time is up; the CPU of the serving processes
// is read around it.
template <typename Turn>
Run drive(const std::vector<pid_t> &serving, const Options &options, Turn turn) {
  std::atomic<bool> stop = false;
  std::vector<std::thread> clients;
  const CpuTime before = cpuSeconds(serving);
  const auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < options.clients; ++c)
    clients.emplace_back([&, c] {
      for (long i = 0; !stop; ++i) turn(c, i);
    });
  std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
  stop = true;
  for (auto &t : clients) t.join();
  Run run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const CpuTime after = cpuSeconds(serving);
  run.cpu.user = after.user - before.user;
  run.cpu.system = after.system - before.system;
  return run;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--clients") options.clients = value;
    else if (name == "--seconds") options.seconds = value;
    else if (name == "--threads") options.threads = value;
    else if (name == "--items") options.items = value;
    else if (name == "--store") options.redis = std::string(argv[i + 1]) == "redis";
  }
  ::setenv("OMK_BINARY_DIR", OMK_BINARY_DIR, 0);
  const unsigned threads = options.threads > 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());

  RedisServer timedRedis;
  std::vector<std::string> storeArgs;
  if (options.redis) storeArgs = {"--store", timedRedis.url()};
  RelayProcess relay(storeArgs, "threads = " + std::to_string(threads) + "\nfailure-burst = 100000\nmax-connections = 4096\n"
                         "connections-per-address = 4096\n");
  if (!relay.running()) {
    std::fprintf(stderr, "bench_relay: omk-relay did not start:\n%s", relay.log().c_str());
    return 1;
  }
  const Bytes signedData = signText(signTextOf(kSignerName));

  std::vector<pid_t> serving = {relay.pid()};
  if (options.redis) serving.push_back(timedRedis.pid());
  std::atomic<long> pairs = 0, failures = 0;
  RsaFloor beside;
  const Run run = drive(serving, options, [&](int c, long i) {
    const std::string hashCode = hashCodeOf("bench-" + std::to_string(c) + "-" + std::to_string(i));
    const Bytes pkcs12 = randomBytes(2600);
    const bool ok = upload(relay.port(), hashCode, pkcs12, signedData).result == 0 &&
                    download(relay.port(), hashCode).pkcs12 == pkcs12;
    ++(ok ? pairs : failures);
  });
  const double floor = beside.stop();
  const double wall = run.wall, user = run.cpu.user, system = run.cpu.system;
  const double cpu = user + system;

  const double pairRate = static_cast<double>(pairs) / wall;
  const double decryptions = 2 * pairRate;  // one per POST; certificate GETs cost no RSA
  const double cores = cpu / wall;
  const double perCore = cores > 0 ? decryptions / cores : 0;
  std::printf("relay (%s): %u threads, %d clients, %.1f s: %ld pairs (%ld failed)\n", options.redis ? "Redis" : "SQLite",
              threads, options.clients, wall,
              static_cast<long>(pairs), static_cast<long>(failures));
  std::printf("  %.1f upload-and-download pairs/s, %.1f sealed requests/s\n", pairRate, decryptions);
  std::printf("  %s CPU: %.2f cores (user %.1f s, system %.1f s); %.1f sealed requests/s per core\n",
              options.redis ? "relay and Redis" : "relay", cores, user, system, perCore);
  std::printf("  floor beside it: %.1f RSA-2048 private-key operations per CPU second\n", floor);
  std::printf("  ratio to the floor: %.2f (target >= 0.80)\n", floor > 0 ? perCore / floor : 0);

  // What the connections alone cost the relay: every sealed request comes with two of them (the
  // certificate GET and the POST), so the same clients fetch the certificate twice per turn. No
  // relay can serve a sealed request for less than that plus its RSA operation.
  std::atomic<long> turns = 0;
  const Run bare = drive({relay.pid()}, options, [&](int, long) {
    if (get(relay.port(), "/OMKServerCertificate").status == 200 && get(relay.port(), "/OMKServerCertificate").status == 200)
      ++turns;
    else
      ++failures;
  });
  const double connectionsCost = turns > 0 ? (bare.cpu.user + bare.cpu.system) / static_cast<double>(turns) : 0;
  const double rsaCost = floor > 0 ? 1 / floor : 0;
  std::printf("connections alone: two certificate GETs cost the relay %.0f us (RSA operation %.0f us)\n",
              connectionsCost * 1e6, rsaCost * 1e6);
  std::printf("  best ratio reachable with two connections per sealed request: %.2f\n",
              rsaCost > 0 ? rsaCost / (rsaCost + connectionsCost) : 0);

  // Memory per stored item (2600-byte PKCS#12 each), items left waiting.
  const long rssBefore = residentKiB(relay.pid());
  const uintmax_t filesBefore = folderBytes(relay.dataDir());
  if (!fill(relay.port(), options.items, "sqlite-", signedData)) {
    std::fprintf(stderr, "bench_relay: an upload failed\n");
    return 1;
  }
  std::printf("memory per stored item, relay on %s (%d items): relay resident %+.0f bytes, files %.0f bytes\n",
              options.redis ? "Redis" : "SQLite", options.items,
              1024.0 * static_cast<double>(residentKiB(relay.pid()) - rssBefore) / options.items,
              static_cast<double>(folderBytes(relay.dataDir()) - filesBefore) / options.items);

  RedisServer redis;
  if (redis.running()) {
    RelayProcess node({"--store", redis.url()}, "failure-burst = 100000\n");
    const long before = redisUsedMemory(redis);
    if (node.running() && fill(node.port(), options.items, "redis-", signedData))
      std::printf("memory per stored item, Redis (%d items): used_memory %.0f bytes\n", options.items,
                  static_cast<double>(redisUsedMemory(redis) - before) / options.items);
  }
  return failures == 0 ? 0 : 1;
}
