// The omk-fixture program: its help, writing sets into a machine profile's NPKI and GPKI trees,
// and the validity windows it was asked for.
#include <gtest/gtest.h>

#include <sstream>

#include "machine_profile.h"
#include "pki_support.h"

namespace {

using namespace pkitest;

// OMK_BINARY_DIR has to be set in the environment: getenv gives null for an unset variable, and a
// std::string cannot be built from null.
std::string program() { return std::string(std::getenv("OMK_BINARY_DIR")) + "/tools/omk-fixture/omk-fixture"; }

struct Written {
  std::string folder, subject;
};
// A line counts as a written set only if it holds a tab, so other output is skipped. The first tab
// splits it: the folder, as a Windows path, comes before it and the subject after it.
std::vector<Written> writtenSets(const std::string &output) {
  std::vector<Written> out;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) out.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return out;
}

// The arguments go into the command line as they are, so callers quote values holding spaces,
// backslashes or non-ASCII text themselves.
std::string fixture(const std::string &arguments) {
  return program() + " --key-cache " + quote(keyCacheFolder()) + " " + arguments;
}

TEST(Fixture, HelpDocumentsTheOptions) {
  const Command help = run(program() + " --help");
  EXPECT_EQ(0, help.status);
  for (const char *option : {"--pki", "--authority", "--password", "--key-form", "--drive", "--base", "--dir", "--expired",
                             "--expiring", "--kcdsa"})
    EXPECT_NE(std::string::npos, help.output.find(option)) << option;
  // Status 2 is the answer to a bad command line: two destinations at once, an unknown option, an
  // unknown value for --pki.
  EXPECT_EQ(2, run(program() + " --drive E --dir /tmp").status);
  EXPECT_EQ(2, run(program() + " --bogus").status);
  EXPECT_EQ(2, run(program() + " --pki xpki --drive E").status);
}

TEST(Fixture, WritesNpkiSetsOntoADriveOfTheProfile) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const Command made = run(fixture("--drive E --authority SignKorea --key-form pbes2 --password " +
                                   quote("s3cret pass") + " --count 2"));
  ASSERT_EQ(0, made.status) << made.output;
  const auto sets = writtenSets(made.output);
  ASSERT_EQ(2u, sets.size());
  // The subject names the set's folder, so two equal subjects would put both sets in the same
  // place.
  EXPECT_NE(sets[0].subject, sets[1].subject);
  for (const auto &set : sets) {
    SCOPED_TRACE(set.subject);
    // The program reports the path as Windows sees it; the files themselves are read below through
    // the host folder that stands for the drive.
    EXPECT_EQ("E:\\NPKI\\SignKorea\\USER\\" + set.subject, set.folder);
    const std::string host = machine.hostFolder('E') + "/NPKI/SignKorea/USER/" + set.subject + "/";
    const Bytes cert = readFile(host + "signCert.der");
    CertInfo info{};
    ASSERT_EQ(0, VLT_ExtractCertInfo(0, 0, cert.data(), static_cast<uint32_t>(cert.size()), 1, &info));
    EXPECT_EQ(set.subject, info.subject);
    EXPECT_FALSE(openKey(readFile(host + "signPri.key"), "s3cret pass").empty());
    EXPECT_FALSE(openKey(readFile(host + "kmPri.key"), "s3cret pass").empty());
    const Bytes km = readFile(host + "kmCert.der");
    ASSERT_EQ(0, VLT_ExtractCertInfo(0, 0, km.data(), static_cast<uint32_t>(km.size()), 1, &info));
    EXPECT_STREQ("keyEncipherment", info.keyUsageDescription);
  }
}

TEST(Fixture, LocalDiskFolderFollowsTheWindowsVersion) {
  const struct {
    const char *version;
    const char *windowsFolder;
    const char *hostFolder;
  } cases[] = {
      {"6.1", "C:\\Users\\kim\\AppData\\LocalLow\\NPKI\\yessign\\USER\\", "/Users/kim/AppData/LocalLow/NPKI/yessign/USER/"},
      {"5.1", "C:\\Program Files\\NPKI\\yessign\\USER\\", "/Program Files/NPKI/yessign/USER/"},
  };
  // Each version gets a fresh profile, so the files read back cannot come from the previous case.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    omk::test::MachineProfile machine;
    machine.version(c.version);
    const Command made = run(fixture("--local --no-km"));
    ASSERT_EQ(0, made.status) << made.output;
    const auto sets = writtenSets(made.output);
    ASSERT_EQ(1u, sets.size());
    // The expected folders end in a separator, so the subject is appended directly. Without
    // --count one set is expected.
    EXPECT_EQ(c.windowsFolder + sets[0].subject, sets[0].folder);
    EXPECT_FALSE(readFile(machine.hostFolder('C') + c.hostFolder + sets[0].subject + "/signPri.key").empty());
  }
}

TEST(Fixture, WritesGpkiSetsIntoTheirClassFolder) {
  omk::test::MachineProfile machine;
  const struct {
    const char *policy;
    const char *folder;
  } cases[] = {{"1.2.410.100001.5.3.1.5", "Class1"}, {"1.2.410.100001.2.2", "Class2"}, {"1.2.410.100001.9", "Class2"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.policy);
    const Command made = run(fixture("--pki gpki --kcdsa --no-km --base " + quote("C:\\") + " --policy " + c.policy +
                                     " --name " + quote("이영희")));
    ASSERT_EQ(0, made.status) << made.output;
    const auto sets = writtenSets(made.output);
    ASSERT_EQ(1u, sets.size());
    // Cuts the value out of a leading "cn=": for "cn=Kim,o=x" the comma is at 6, so 6 - 3 = 3
    // characters from index 3 give "Kim".
    const std::string cn = sets[0].subject.substr(3, sets[0].subject.find(',') - 3);
    // This is a file name prefix, not a folder: GPKI sets lie side by side in the class folder and
    // differ by the name before _sig and _env.
    const std::string host = machine.hostFolder('C') + "/GPKI/Certificate/" + c.folder + "/" + cn;
    const Bytes cert = readFile(host + "_sig.cer");
    CertInfo info{};
    ASSERT_EQ(0, VLT_ExtractCertInfo(0, 0, cert.data(), static_cast<uint32_t>(cert.size()), 1, &info));
    EXPECT_STREQ("KCDSA", info.subjectKeyAlgorithm);
    EXPECT_STREQ(c.policy, info.policyIdentifier);
    // No --password was given, so the key has to open with the program's default.
    EXPECT_FALSE(openKey(readFile(host + "_sig.key"), "a1234567!").empty());
    // --no-km was asked for, so there must be no key-management certificate; an empty read stands
    // for its absence.
    EXPECT_TRUE(readFile(host + "_env.cer").empty());
  }
}

TEST(Fixture, ValidityWindowsAsAsked) {
  // All cases write to this one folder, so each run has to replace the signCert.der of the run
  // before.
  TempDir dir;
  const struct {
    const char *option;
    int endsAfterDays;  // openssl's -checkend passes for fewer days than this, fails for more
  } cases[] = {{"--expired 3", -3}, {"--expiring 10", 10}, {"--valid 365", 365}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option);
    const Command made = run(fixture(std::string(c.option) + " --no-km --dir " + quote(dir.path())));
    ASSERT_EQ(0, made.status) << made.output;
    // -checkend takes seconds from now and exits with 0 if the certificate is still valid then.
    // For "--expiring 10" the calls ask for 9 days (777,600) and 11 days (950,400); the day on
    // either side absorbs the time the test takes.
    auto checkEnd = [&](int days) {
      return run("openssl x509 -inform DER -noout -in " + quote(dir.file("signCert.der")) + " -checkend " +
                 std::to_string(static_cast<long>(days) * 86400))
          .status;
    };
    // An expired certificate has only the upper check: for -3 it asks about -2 days, a moment
    // already past the end of validity.
    if (c.endsAfterDays > 0) {
      EXPECT_EQ(0, checkEnd(c.endsAfterDays - 1));
    }
    EXPECT_NE(0, checkEnd(c.endsAfterDays + 1));
  }
}

}  // namespace
