// Listing a removable medium whose NPKI tree holds 100, 1,000 or 5,000 distinct certificate sets
// (each folder with signCert.der, signPri.key, kmCert.der and kmPri.key):
//   StoreList/N     the store reads the medium into its certificate list; kept_KiB_per_cert is the
//                   heap the list keeps per certificate, peak_RSS_MiB the process's peak so far
//   ServiceList/N   the certificate service builds the list string a page receives
//   OpenSslFloor/N  the same folders walked, the same four files read and both certificates
//                   parsed with OpenSSL's d2i_X509, and nothing else
//   StoreListBesideFloor/N  both in every iteration, so a busy machine weighs on both alike;
//                   ratio_cpu is the listing's CPU time over the floor's
// The ratios to the floor (CPU and real time) come last; the cost should stay linear in N.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OMKCertificateDB.h"
#include "OMKICertificateService.h"
#include "common/ratios.h"
#include "common/thread_cpu.h"
#include "omk/fixture.h"
#include "platform/profile.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMedium = 101;  // the first listed drive: E

// A machine: C fixed, E removable with `count` distinct NPKI certificate sets (each its own
// subject, keys and serials), each folder with signCert.der, signPri.key, kmCert.der, kmPri.key.
// Generating thousands of sets takes minutes: with OMMICA_BENCH_SETS naming a folder, each machine
// is kept there (<folder>/<count>) and reused by later runs; otherwise it is thrown away at exit.
struct Machine {
  std::string home;
  std::string user;  // host path of E:\NPKI\yessign\USER
  int count;
  bool kept = false;

  explicit Machine(int n) : count(n) {
    if (const char *sets = std::getenv("OMMICA_BENCH_SETS"); sets != nullptr && *sets != '\0') {
      home = (fs::path(sets) / std::to_string(n)).string();
      kept = true;
    } else {
      std::string pattern = (fs::temp_directory_path() / "ommica-bench-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) std::abort();
      home = pattern;
    }
    user = home + "/drive_e/NPKI/yessign/USER";
    const std::string complete = home + "/complete";
    if (kept && fs::exists(complete)) {
      activate();
      return;
    }
    fs::remove_all(home + "/drive_e");
    fs::create_directories(home + "/drive_c");
    fs::create_directories(home + "/drive_e");
    std::ofstream(home + "/machine.conf") << "[windows]\nversion = 6.1\nuser = kim\nsystemroot = C:\\Windows\n"
                                          << "[drives]\nC = fixed, " << home << "/drive_c\nE = removable, " << home
                                          << "/drive_e\nauto = no\n";
    activate();
    omk::fixture::Generator::Options options;
    options.keyCache = OMK_KEY_CACHE;
    omk::fixture::Generator generator(options);
    for (int i = 0; i < n; ++i) {
      omk::fixture::UserOptions user;
      user.name = "홍길동" + std::to_string(i);
      user.identityNumber = std::to_string(8001011000000 + i);
      user.iterations = 1;  // listing never opens the keys; only their bytes are read
      std::string error;
      if (!omk::fixture::writeSet(generator.npkiUser(user), "E:\\", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
      }
    }
    std::ofstream(complete) << n << "\n";
  }
  ~Machine() {
    if (!kept) fs::remove_all(home);
  }
  void activate() const {
    ::setenv("OMMICA_HOME", home.c_str(), 1);
    platform::reloadProfile();
  }
};

Machine &machine(int count) {
  static std::map<int, std::unique_ptr<Machine>> machines;
  auto &m = machines[count];
  if (!m) m = std::make_unique<Machine>(count);
  m->activate();
  return *m;
}

size_t heapInUse() { return mallinfo2().uordblks; }

void StoreList(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  Machine &m = machine(count);
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  // Memory the list keeps: the heap in use after listing the medium against after listing it
  // with its NPKI tree moved out of sight.
  const fs::path tree = m.home + "/drive_e/NPKI";
  fs::rename(tree, m.home + "/drive_e/NPKI.away");
  store->createCertificateList(kMedium);
  const size_t empty = heapInUse();
  fs::rename(m.home + "/drive_e/NPKI.away", tree);
  store->createCertificateList(kMedium);
  const size_t kept = heapInUse() - empty;
  for (auto _ : state) {
    store->createCertificateList(kMedium);
    if (store->certificates().size() != static_cast<size_t>(count)) {
      state.SkipWithError("the listing missed folders");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["kept_KiB_per_cert"] = static_cast<double>(kept) / 1024.0 / count;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_RSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(StoreList)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2);

void ServiceList(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  machine(count);
  OMKICertificateService service;
  for (auto _ : state) {
    char *list = nullptr;
    service.getCertificateList(kMedium, &list);
    if (list == nullptr) {
      state.SkipWithError("no list");
      break;
    }
    std::free(list);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ServiceList)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2);

std::vector<unsigned char> readFile(const fs::path &path) {
  std::vector<unsigned char> bytes;
  if (FILE *file = std::fopen(path.c_str(), "rb")) {
    unsigned char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
  }
  return bytes;
}

bool parses(const std::vector<unsigned char> &der) {
  const unsigned char *p = der.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  X509_free(x);
  return x != nullptr;
}

// Walks the USER folder as the floor does; the number of sets whose two certificates parsed.
int floorPass(const std::string &user) {
  int parsed = 0;
  for (const auto &folder : fs::directory_iterator(user)) {
    const auto signCertificate = readFile(folder.path() / "signCert.der");
    const auto signKey = readFile(folder.path() / "signPri.key");
    const auto kmCertificate = readFile(folder.path() / "kmCert.der");
    const auto kmKey = readFile(folder.path() / "kmPri.key");
    benchmark::DoNotOptimize(signKey.data());
    benchmark::DoNotOptimize(kmKey.data());
    parsed += parses(signCertificate) && parses(kmCertificate);
  }
  return parsed;
}

void OpenSslFloor(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  const std::string user = machine(count).user;
  for (auto _ : state) {
    if (floorPass(user) != count) {
      state.SkipWithError("the floor missed folders");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(OpenSslFloor)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2);

// The listing and the floor one after the other in every iteration, so both meet the same load
// of a shared machine: ratio_cpu is the listing's CPU time over the floor's.
void StoreListBesideFloor(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  const std::string user = machine(count).user;
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  double storeSeconds = 0, floorSeconds = 0;
  for (auto _ : state) {
    const double start = omk::bench::threadCpuSeconds();
    store->createCertificateList(kMedium);
    const double listed = omk::bench::threadCpuSeconds();
    const int parsed = floorPass(user);
    floorSeconds += omk::bench::threadCpuSeconds() - listed;
    storeSeconds += listed - start;
    if (store->certificates().size() != static_cast<size_t>(count) || parsed != count) {
      state.SkipWithError("a pass missed folders");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations()) * count;
  state.counters["store_us_per_cert"] = storeSeconds * 1e6 / n;
  state.counters["floor_us_per_cert"] = floorSeconds * 1e6 / n;
  state.counters["ratio_cpu"] = floorSeconds > 0 ? storeSeconds / floorSeconds : 0;
}
BENCHMARK(StoreListBesideFloor)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(4);

}  // namespace

int main(int argc, char **argv) {
  std::vector<omk::bench::Ratio> ratios;
  for (const char *n : {"100", "1000", "5000"}) {
    for (const char *time : {"cpu_time", "real_time"}) {
      ratios.push_back({std::string("StoreList / OpenSslFloor, ") + n + " certificates, " + time,
                        std::string("StoreList/") + n, std::string("OpenSslFloor/") + n, time});
    }
  }
  ratios.push_back({"ServiceList / OpenSslFloor, 1000 certificates, cpu_time", "ServiceList/1000", "OpenSslFloor/1000",
                    "cpu_time"});
  return omk::bench::runWithRatios(argc, argv, ratios);
}
