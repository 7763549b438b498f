// Under Wine, CreateProcess given a Unix program starts it as a Unix process, but the handle it
// returns neither waits for it nor reports its exit status: the script itself writes its status
// into a file, renamed into place when complete, and the test polls for that file.
#include "host_shell.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace omk::test {
namespace {

// The host's temporary folder as the Windows calls of this process name it.
constexpr const char *kHostTemp = "/tmp";
constexpr auto kLongestCommand = std::chrono::minutes(5);

std::string readAll(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string sharedTempFolder(const std::string &prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string folder = std::string(kHostTemp) + "/" + prefix + "-" + std::to_string(random());
    std::error_code ec;
    if (std::filesystem::create_directory(folder, ec)) return folder;
  }
  throw std::runtime_error("no temporary folder could be made below " + std::string(kHostTemp));
}

HostShellResult hostShell(const std::string &command) {
  HostShellResult result;
  const std::string folder = sharedTempFolder("omk-shell");
  const std::string script = folder + "/script.sh", output = folder + "/output", status = folder + "/status";
  {
    std::ofstream out(script, std::ios::binary);
    out << "PATH=/usr/local/bin:/usr/bin:/bin; export PATH\n"
        << "(" << command << ") >" << shellQuote(output) << " 2>&1 </dev/null\n"
        << "echo $? >" << shellQuote(status + ".part") << "\n"
        << "mv " << shellQuote(status + ".part") << " " << shellQuote(status) << "\n";
  }
  std::wstring line = L"/bin/sh " + std::filesystem::path(script).generic_wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + kLongestCommand;
    while (!std::filesystem::exists(status) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (std::filesystem::exists(status)) {
      result.status = std::stoi("0" + readAll(status));
      result.output = readAll(output);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return result;
}

}  // namespace omk::test
