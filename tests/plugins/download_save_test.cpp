// Download and save: where the certificate goes, and when the save needs an elevated control.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

bool landed(const omk::test::CertificateSet &set, const std::string &base) {
  std::string host;
  const std::string folder = omk::fixture::installFolder(set, base);
  return platform::hostPath(folder, host) && std::filesystem::is_directory(host) && !std::filesystem::is_empty(host);
}

struct Download {
  const char *what;
  Pki pki;
  int media;
  const char *integrity;
  int elevations;      // controls asked for
  bool declined;       // the elevator obtains nothing
  int result;
};

TEST(DownloadSave, DirectOrThroughTheElevatedControl) {
  const auto npki = omk::test::npkiSet();
  const auto gpki = omk::test::gpkiSet();
  const Download kCases[] = {
      {"NPKI into the local disk never elevates", Pki::Npki, 1, "medium", 0, false, 0},
      {"GPKI into the local disk below high integrity", Pki::Gpki, 1, "medium", 1, false, 0},
      {"any medium below high integrity", Pki::Npki, 101, "medium", 1, false, 0},
      {"declined elevation", Pki::Gpki, 1, "medium", 1, true, -1},
      {"high integrity saves directly", Pki::Gpki, 1, "high", 0, false, 0},
      {"high integrity into a medium", Pki::Npki, 101, "high", 0, false, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    omk::test::MachineProfile machine;
    machine.drive('E', "removable").integrity(c.integrity);
    const auto &set = c.pki == Pki::Npki ? npki : gpki;
    SessionLog log;
    int started = 0;
    HostOptions options;
    options.sessions = omk::test::standIns(log, &set);
    options.elevator = c.declined ? omk::test::decliningElevator(started) : omk::test::savingElevator(started);
    Host host(std::move(options));
    host.getMediaList(1);  // media 101 is E:

    EXPECT_EQ(host.OMKPCDownload("http://relay"), 0);
    EXPECT_EQ(host.setAuthenticateCodeAndMediaID("123412341234", c.media), c.result);
    EXPECT_EQ(started, c.elevations);
    EXPECT_EQ(log.calls.back(), "code 123412341234");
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
  options.sessions.download = [&log](const char *) { return omk::test::downloadOf(log, nullptr, 450203); };
  options.sessions.upload = [&log](const char *) { return omk::test::uploadInto(log); };
  options.elevator = omk::test::savingElevator(started);
  Host host(std::move(options));
  EXPECT_EQ(host.setAuthenticateCodeAndMediaID("000000000000", 1), 450203);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(host.getCertificateList(1).view(), "");
}

}  // namespace
