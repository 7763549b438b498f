// Download and save: where the certificate goes, and when the save needs an elevated control.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "OMKErrorCodes.h"
#include "OMKScriptHost.h"
#include "machine_profile.h"
#include "omk/fixture.h"
#include "platform/paths.h"
#include "plugin_fixture.h"

namespace {

using omk::fixture::Pki;
using omk::script::Host;
using omk::script::HostOptions;
using omk::test::SessionLog;

// Each row sets a system version and an integrity level, then asks with the flag true and false.
// Version 5.1 answers false throughout. From 6.0 on, medium answers true both times, while high
// answers true only for the flag false. The 10.0 rows would catch versions compared as text, where
// "10.0" sorts before "6.0".
TEST(NeedsElevation, VersionAndIntegrity) {
  const struct {
    const char *version;
    const char *integrity;
    bool withToken, withoutToken;
  } kCases[] = {
      {"5.1", "medium", false, false}, {"5.1", "high", false, false}, {"6.0", "medium", true, true},
      {"6.0", "high", false, true},    {"6.1", "medium", true, true}, {"6.1", "high", false, true},
      {"10.0", "medium", true, true},  {"10.0", "high", false, true},
  };
  omk::test::MachineProfile machine;
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.integrity);
    machine.version(c.version).integrity(c.integrity);
    EXPECT_EQ(omk::script::needsElevation(true), c.withToken);
    EXPECT_EQ(omk::script::needsElevation(false), c.withoutToken);
  }
}

// True only if the set's install folder under `base` exists and holds at least one entry; the
// files themselves are not compared. The directory test must come before is_empty, which throws
// for a path that does not exist.
bool landed(const omk::test::CertificateSet &set, const std::string &base) {
  std::string host;
  const std::string folder = omk::fixture::installFolder(set, base);
  return platform::hostPath(folder, host) && std::filesystem::is_directory(host) && !std::filesystem::is_empty(host);
}

// One row of the table: `pki`, `media`, `integrity` and `declined` set the scene, while
// `elevations`, `result` and `fetched` are what the download must then show.
struct Download {
  const char *what;
  Pki pki;
  int media;
  const char *integrity;
  int elevations;      // controls asked for
  bool declined;       // the elevator obtains nothing
  int result;
  bool fetched;        // the relay was asked
};

// Keeps only the log entries starting with "code " and ends each with ";", so one string shows
// both how often and in what order codes were sent. An empty string means no code reached the
// relay.
std::string codeRequests(const SessionLog &log) {
  std::string requests;
  for (const std::string &call : log.calls) {
    if (call.starts_with("code ")) requests += call + ";";
  }
  return requests;
}

TEST(DownloadSave, DirectOrThroughTheElevatedControl) {
  const auto npki = omk::test::npkiSet();
  const auto gpki = omk::test::gpkiSet();
  const Download kCases[] = {
      {"NPKI into the local disk never elevates", Pki::Npki, 1, "medium", 0, false, 0, true},
      {"GPKI into the local disk below high integrity", Pki::Gpki, 1, "medium", 1, false, 0, true},
      {"any medium below high integrity", Pki::Npki, 101, "medium", 1, false, 0, true},
      // The class decides only after the fetch: the prompt comes then, and the copy is kept.
      {"declined elevation for a GPKI certificate", Pki::Gpki, 1, "medium", 1, true, -1, true},
      // Every save into the medium needs the control: asked for first, declined before the fetch.
      {"declined elevation for a medium", Pki::Npki, 101, "medium", 1, true, -1, false},
      {"high integrity saves directly", Pki::Gpki, 1, "high", 0, false, 0, true},
      {"high integrity into a medium", Pki::Npki, 101, "high", 0, false, 0, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // Profile and log are new for each row. The rows share one code, so a copy kept by the
    // declined GPKI row could otherwise serve a later row that expects a fetch.
    omk::test::MachineProfile machine;
    machine.drive('E', "removable").integrity(c.integrity);
    const auto &set = c.pki == Pki::Npki ? npki : gpki;
    SessionLog log;
    int started = 0;
    HostOptions options;
    options.sessions = omk::test::standIns(log, &set);
    // Both elevators count into `started`, so a declined request is counted as well: the declined
    // rows expect 1, not 0.
    options.elevator = c.declined ? omk::test::decliningElevator(started) : omk::test::savingElevator(started);
    Host host(std::move(options));
    host.getMediaList(1);  // media 101 is E:

    EXPECT_EQ(host.OMKPCDownload("http://relay"), 0);
    EXPECT_EQ(host.setAuthenticateCodeAndMediaID("123412341234", c.media), c.result);
    EXPECT_EQ(started, c.elevations);
    EXPECT_EQ(codeRequests(log), c.fetched ? "code 123412341234;" : "");
    // The local base depends on the certificate kind, while a medium is searched from the root of
    // its drive. The folder must be filled exactly when the result is 0, so a failed row also
    // proves that nothing was left there.
    const std::string base = c.media == 1 ? omk::fixture::localBase(c.pki) : "E:\\";
    EXPECT_EQ(landed(set, base), c.result == 0) << base;
  }
}

TEST(DownloadSave, RelayFailureIsTheResultAndSavesNothing) {
  omk::test::MachineProfile machine;
  machine.integrity("medium");
  SessionLog log;
  int started = 0;
  HostOptions options;
  // The sessions are built by hand to pass a failure code and no certificate set. The lambdas hold
  // `log` by reference, so it must be declared before the host and outlive it.
  options.sessions.download = [&log](const char *) { return omk::test::downloadOf(log, nullptr, 450203); };
  options.sessions.upload = [&log](const char *) { return omk::test::uploadInto(log); };
  options.elevator = omk::test::savingElevator(started);
  Host host(std::move(options));
  EXPECT_EQ(host.setAuthenticateCodeAndMediaID("000000000000", 1), 450203);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(host.getCertificateList(1).view(), "");
}

// Checks made before the fetch refuse the download. Both folder names are tried with an NPKI set:
// a file in the way of GPKI refuses it too, since the kind is not known before the relay answers.
TEST(DownloadSave, RefusedChecksFetchNothing) {
  const auto npki = omk::test::npkiSet();
  const struct {
    const char *what;
    int media;
    const char *fileOnE;  // a file where a certificate folder goes on E:
    int result;
  } kCases[] = {
      {"a media code of no medium", 150, nullptr, OMK_ERR_STORE_NPKI_PATH},
      {"a removable code missing from the listing", 102, nullptr, OMK_ERR_STORE_NPKI_PATH},
      {"the NPKI folder is a file", 101, "NPKI", OMK_ERR_STORE_MAKE_DIRECTORY},
      {"the GPKI folder is a file", 101, "GPKI", OMK_ERR_STORE_MAKE_DIRECTORY},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    omk::test::MachineProfile machine;
    // High integrity keeps elevation out of these rows, and no elevator is set. With E: as the
    // only removable drive, 101 is the one valid removable code and 102 names nothing.
    machine.drive('E', "removable").integrity("high");
    // The unnamed stream closes at the end of the statement, so the file is on disk before the
    // download looks for its folders.
    if (c.fileOnE != nullptr) std::ofstream(machine.hostFolder('E') + "/" + c.fileOnE) << "in the way";
    SessionLog log;
    HostOptions options;
    options.sessions = omk::test::standIns(log, &npki);
    Host host(std::move(options));
    host.getMediaList(1);
    omk::script::DownloadReport report;
    EXPECT_EQ(host.downloadAndSave("123412341234", c.media, report), c.result);
    EXPECT_EQ(report.failed, omk::script::DownloadReport::Step::kCheck);
    EXPECT_FALSE(report.kept);
    EXPECT_EQ(codeRequests(log), "");
  }
}

// Two hosts in turn share one profile, one log and one counter. The first is destroyed before the
// second exists, so the kept copy must live outside the Host object.
TEST(DownloadSave, KeptCopyIsSavedByTheNextDownloadWithoutTheRelay) {
  const auto gpki = omk::test::gpkiSet();
  omk::test::MachineProfile machine;
  machine.integrity("medium");
  SessionLog log;
  int started = 0;
  {
    HostOptions options;
    options.sessions = omk::test::standIns(log, &gpki);
    options.elevator = omk::test::decliningElevator(started);
    Host host(std::move(options));
    EXPECT_EQ(host.setAuthenticateCodeAndMediaID("123412341234", 1), -1);
    omk::script::WipedText message = host.getLastErrorMessage();
    EXPECT_NE(message.view().find("kept; run the same download again once the elevated save is allowed"),
              std::string::npos)
        << message.view();
  }
  EXPECT_EQ(codeRequests(log), "code 123412341234;");
  EXPECT_FALSE(landed(gpki, omk::fixture::localBase(Pki::Gpki)));

  // The next page: the certificate comes from the kept copy, the relay is not asked again.
  HostOptions options;
  options.sessions = omk::test::standIns(log, &gpki);
  options.elevator = omk::test::savingElevator(started);
  Host host(std::move(options));
  omk::script::DownloadReport report;
  EXPECT_EQ(host.downloadAndSave("123412341234", 1, report), 0);
  EXPECT_TRUE(report.fromPending);
  // Still a single entry, the one from the first host, so the save above was served without a
  // second request.
  EXPECT_EQ(codeRequests(log), "code 123412341234;");
  EXPECT_TRUE(landed(gpki, omk::fixture::localBase(Pki::Gpki)));
  // Saved: nothing is kept any more, so the same code goes to the relay again.
  EXPECT_EQ(host.downloadAndSave("123412341234", 1, report), 0);
  // `report` still holds true from the call before, so this also shows that each call sets the
  // flag anew.
  EXPECT_FALSE(report.fromPending);
  EXPECT_EQ(codeRequests(log), "code 123412341234;code 123412341234;");
}

}  // namespace
