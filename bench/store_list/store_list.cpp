// Listing a removable medium whose NPKI tree holds 1,000 certificate folders (one generated set
// copied 1,000 times, each folder with signCert.der, signPri.key, kmCert.der and kmPri.key):
//   StoreList      the store reads the medium into its certificate list
//   ServiceList    the certificate service builds the list string a page receives
//   OpenSslFloor   the same folders walked, the same four files read and both certificates
//                  parsed with OpenSSL's d2i_X509, and nothing else
// After the run the ratios to the floor (real and CPU time) are printed; the target is at most 2.
#include <benchmark/benchmark.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "OMKCertificateDB.h"
#include "OMKICertificateService.h"
#include "omk/fixture.h"
#include "platform/profile.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 1000;
constexpr int kMedium = 101;  // the first listed drive: E

// A throw-away machine: C fixed, E removable with the 1,000 folders.
struct Machine {
  std::string home;
  std::string user;  // host path of E:\NPKI\yessign\USER

  Machine() {
    std::string pattern = (fs::temp_directory_path() / "ommica-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    home = pattern;
    fs::create_directories(home + "/drive_c");
    fs::create_directories(home + "/drive_e");
    std::ofstream(home + "/machine.conf") << "[windows]\nversion = 6.1\nuser = kim\nsystemroot = C:\\Windows\n"
                                          << "[drives]\nC = fixed, " << home << "/drive_c\nE = removable, " << home
                                          << "/drive_e\nauto = no\n";
    ::setenv("OMMICA_HOME", home.c_str(), 1);
    platform::reloadProfile();

    omk::fixture::Generator::Options options;
    options.keyCache = OMK_KEY_CACHE;
    omk::fixture::Generator generator(options);
    const omk::fixture::CertificateSet set = generator.npkiUser(omk::fixture::UserOptions{});
    std::string error;
    if (!omk::fixture::writeSet(set, "E:\\", &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    user = home + "/drive_e/NPKI/yessign/USER";
    const fs::path first = fs::path(user) / set.subject;
    for (int i = 1; i < kFolders; ++i) {
      fs::copy(first, fs::path(user) / (set.subject + " " + std::to_string(i)));
    }
  }
  ~Machine() { fs::remove_all(home); }
};

Machine &machine() {
  static Machine instance;
  return instance;
}

void StoreList(benchmark::State &state) {
  machine();
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  for (auto _ : state) {
    store->createCertificateList(kMedium);
    if (store->certificates().size() != kFolders) {
      state.SkipWithError("the listing missed folders");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFolders);
}
BENCHMARK(StoreList)->Unit(benchmark::kMillisecond)->MinTime(5);

void ServiceList(benchmark::State &state) {
  machine();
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
  state.SetItemsProcessed(state.iterations() * kFolders);
}
BENCHMARK(ServiceList)->Unit(benchmark::kMillisecond)->MinTime(5);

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

void OpenSslFloor(benchmark::State &state) {
  const std::string user = machine().user;
  for (auto _ : state) {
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
    if (parsed != kFolders) {
      state.SkipWithError("the floor missed folders");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFolders);
}
BENCHMARK(OpenSslFloor)->Unit(benchmark::kMillisecond)->MinTime(5);

// Keeps each benchmark's real time per iteration, to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        real[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> real;
  std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char *name : {"StoreList", "ServiceList"}) {
    if (!reporter.real.contains(name) || !reporter.real.contains("OpenSslFloor")) continue;
    std::printf("%s / OpenSslFloor: real time %.2f, CPU time %.2f (target: at most 2)\n", name,
                reporter.real[name] / reporter.real["OpenSslFloor"], reporter.cpu[name] / reporter.cpu["OpenSslFloor"]);
  }
  benchmark::Shutdown();
  return 0;
}
