// The elevated save in the surrogate process: the answers to the consent prompt, the same results as
// a save in process, and a surrogate that dies during the call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "OMKScriptHost.h"
#include "machine_profile.h"
#include "omk/fixture.h"
#include "platform/paths.h"
#include "plugin_fixture.h"

namespace {

namespace fs = std::filesystem;
using omk::fixture::Pki;
using omk::script::Elevator;
using omk::script::Host;
using omk::script::HostOptions;
using omk::test::CertificateSet;
using omk::test::SessionLog;

// A host whose relay hands out `set`; the download saves into `media` through `elevator`.
int downloadInto(int media, const CertificateSet &set, Elevator elevator) {
  SessionLog log;
  HostOptions options;
  options.sessions = omk::test::standIns(log, &set);
  options.elevator = std::move(elevator);
  Host host(std::move(options));
  host.getMediaList(1);  // media 101 is E:
  EXPECT_EQ(host.OMKPCDownload("http://relay"), 0);
  const int result = host.setAuthenticateCodeAndMediaID("123412341234", media);
  // The host goes on answering whatever became of the surrogate.
  EXPECT_EQ(host.getMediaList(1).view(), "101\t\n");
  return result;
}

// Every file the saves wrote into the removable medium and the local disk's trees of both kinds,
// by its path inside the profile folder, with its bytes.
std::map<std::string, std::string> written(const omk::test::MachineProfile &machine) {
  std::map<std::string, std::string> files;
  std::vector<std::string> folders{machine.hostFolder('E')};
  for (Pki pki : {Pki::Npki, Pki::Gpki}) {
    std::string host;
    if (platform::hostPath(omk::fixture::localBase(pki), host)) folders.push_back(host);
  }
  for (const std::string &folder : folders) {
    if (!fs::is_directory(folder)) continue;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
      // The private folder keeps a fetched certificate until it is saved; that is no save.
      if (!entry.is_regular_file() || entry.path().parent_path().filename() == "pending") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[fs::relative(entry.path(), machine.home()).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return files;
}

// A machine that needs elevation for every save into a medium and for GPKI into the local disk.
void needingElevation(omk::test::MachineProfile &machine, const std::string &answer) {
  machine.drive('E', "removable").integrity("medium").elevation(answer);
}

Elevator surrogate() { return omk::script::surrogateElevation(OMK_SURROGATE_PATH); }

TEST(SurrogateSave, AcceptedSavesWhatAndWhereTheControlSavesInProcess) {
  const auto npki = omk::test::npkiSet();
  const auto gpki = omk::test::gpkiSet();
  const struct {
    const char *what;
    const CertificateSet &set;
    int media;
    bool saved;
    int starts;  // a medium that is not there is refused before any control is started
  } kCases[] = {
      {"NPKI into a removable medium", npki, 101, true, 1},
      {"GPKI into the local disk", gpki, 1, true, 1},
      {"GPKI into a removable medium", gpki, 101, true, 1},
      {"a medium that is not listed", npki, 109, false, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    omk::test::MachineProfile inProcess;
    needingElevation(inProcess, "decline");  // never asked: the control is in this process
    int started = 0;
    const int expected = downloadInto(c.media, c.set, omk::test::savingElevator(started));
    EXPECT_EQ(started, c.starts);
    EXPECT_EQ(expected == 0, c.saved) << expected;
    const auto expectedFiles = written(inProcess);
    EXPECT_EQ(expectedFiles.empty(), !c.saved);

    omk::test::MachineProfile elevated;
    needingElevation(elevated, "accept");
    EXPECT_EQ(downloadInto(c.media, c.set, surrogate()), expected);
    // The same files with the same bytes, each in its own profile.
    EXPECT_EQ(written(elevated), expectedFiles);
  }
}

TEST(SurrogateSave, DeclinedOrBrokenSurrogateGivesMinusOneAndWritesNothing) {
  const auto npki = omk::test::npkiSet();
  omk::test::MachineProfile machine;
  needingElevation(machine, "accept");
  // A surrogate that reads the start of the call and is then killed.
  const std::string killed = machine.makeFolder("bin") + "/killed-surrogate";
  std::ofstream(killed) << "#!/bin/sh\nhead -c 12 <&3 >/dev/null\nkill -KILL $$\n";
  ASSERT_EQ(chmod(killed.c_str(), 0755), 0);
  // One that answers a frame that is not a result.
  const std::string garbled = machine.makeFolder("bin") + "/garbled-surrogate";
  std::ofstream(garbled) << "#!/bin/sh\nhead -c 12 <&3 >/dev/null\nprintf '\\000\\000\\000\\002ok' >&3\n";
  ASSERT_EQ(chmod(garbled.c_str(), 0755), 0);

  const struct {
    const char *what;
    const char *answer;
    std::string program;
  } kCases[] = {
      {"declined", "decline", OMK_SURROGATE_PATH},
      {"killed during the call", "accept", killed},
      {"a wrong answer", "accept", garbled},
      {"no such program", "accept", machine.home() + "/bin/none"},
      {"no program found", "accept", ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    machine.elevation(c.answer);
    EXPECT_EQ(downloadInto(101, npki, omk::script::surrogateElevation(c.program)), -1);
    EXPECT_TRUE(written(machine).empty());
  }
}

// Asked with no terminal to ask on, the prompt is declined and the surrogate never starts; ask is
// also what no answer and a word the profile does not know mean.
TEST(SurrogateSave, AskWithoutATerminalDeclines) {
  const auto npki = omk::test::npkiSet();
  omk::test::MachineProfile machine;
  for (const char *answer : {"ask", "", "sometimes"}) {
    SCOPED_TRACE(answer);
    needingElevation(machine, answer);
    EXPECT_EXIT(
        {
          // A session of its own has no controlling terminal.
          if (setsid() < 0) _exit(2);
          const bool declined = downloadInto(101, npki, surrogate()) == -1 && written(machine).empty();
          _exit(declined ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
