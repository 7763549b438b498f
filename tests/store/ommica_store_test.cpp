// The store's commands of the ommica command line, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "machine_profile.h"
#include "ommica_program.h"
#include "store_fixture.h"

namespace fs = std::filesystem;

namespace {

using omk::test::ProgramResult;

ProgramResult ommica(const std::string &arguments) { return omk::test::runOmmica(arguments); }

TEST(OmmicaStore, ListExportAndSaveElsewhere) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable").drive('F', "removable");
  const auto set = omk::test::npkiSet("CrossCert");
  const std::string source = omk::test::hostOf(omk::test::writeSet(set, "C:\\Users\\kim\\AppData\\LocalLow"));

  const ProgramResult raw = ommica("list --raw");
  EXPECT_EQ(raw.status, 0);
  const auto entries = omk::test::entriesOf(raw.out);
  ASSERT_EQ(entries.size(), 1u) << raw.out;
  EXPECT_EQ(entries[0][2], set.subject);
  const ProgramResult table = ommica("list --media 0");
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("subject: " + set.subject), std::string::npos) << table.out;
  EXPECT_EQ(ommica("list --media 101").out, "No certificates on medium 101.\n");

  // Export by the list line's issuer and serial, save the hex texts to E:, the folder to F:.
  const ProgramResult hex = ommica("export --media 0 --issuer '" + entries[0][5] + "' --serial " + entries[0][6]);
  ASSERT_EQ(hex.status, 0);
  const std::string hexFile = machine.home() + "/set.hex";
  std::ofstream(hexFile) << hex.out;
  EXPECT_EQ(ommica("save --media 101 --hex " + hexFile).status, 0);
  EXPECT_EQ(ommica("save --media 102 '" + source + "'").status, 0);
  for (const char drive : {'E', 'F'}) {
    SCOPED_TRACE(drive);
    EXPECT_EQ(omk::test::snapshot(machine.hostFolder(drive) + "/NPKI/CrossCert/USER/" + set.subject),
              omk::test::snapshot(source));
  }
  EXPECT_EQ(ommica("list --raw --media 101").out, raw.out);

  // A medium the table does not hold, and a certificate that is not listed.
  EXPECT_EQ(ommica("save --media 150 --hex " + hexFile).status, 3);
  EXPECT_EQ(ommica("export --media 0 --issuer x --serial " + entries[0][6]).status, 3);
}

// info, verify and passwd take a certificate of a medium, named as export names it, in place of a
// folder. The set lies in the program-files base of the local disk, where a save would not put it:
// passwd --write must write back to the files the certificate was read from.
TEST(OmmicaStore, CertificateCommandsTakeAMediumsCertificate) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const auto set = omk::test::npkiSet("KICA");  // keys under "a1234567!"
  const std::string folder = omk::test::hostOf(omk::test::writeSet(set, "C:\\Program Files"));
  const auto entries = omk::test::entriesOf(ommica("list --raw").out);
  ASSERT_EQ(entries.size(), 1u);
  const std::string names = " --issuer '" + entries[0][5] + "' --serial " + entries[0][6];
  const std::string found = "--media 0" + names;
  const std::string elsewhere = "--media 101" + names;  // E: holds no certificate
  const std::string badMedia = "--media 0x" + names;
  const auto passwords = [&](const std::vector<std::string> &lines) {
    return omk::test::passwordsOnStandardInput(machine.home(), lines) + " ";
  };
  const std::string passwd = "passwd --write " + passwords({"a1234567!", "new pass2@"});
  const omk::test::Tree before = omk::test::snapshot(folder);

  const struct {
    std::string arguments;
    int status;
  } cases[] = {
      {"info " + elsewhere, 3},
      {"info " + badMedia, 2},
      {"info " + found + " " + folder, 2},  // both forms
      {"info --media 0 --issuer x", 2},     // an incomplete selector
      {"verify " + passwords({"a1234567!"}) + elsewhere, 3},
      {"verify " + passwords({"a1234567!"}) + badMedia, 2},
      {"verify " + passwords({"b7654321?"}) + found, 4},
      {"verify " + passwords({"a1234567!"}) + found, 0},
      {passwd + elsewhere, 3},
      {passwd + badMedia, 2},
      {"passwd --write " + passwords({"b7654321?", "new pass2@"}) + found, 4},
      {"passwd " + passwords({"a1234567!", "new pass2@"}) + found, 0},  // no --write
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(ommica(c.arguments).status, c.status);
    EXPECT_EQ(omk::test::snapshot(folder), before);
  }

  const ProgramResult info = ommica("info " + found);
  EXPECT_EQ(info.status, 0);
  for (const std::string &line : {"subjectRDN: " + set.subject + "\n", std::string("[key-management certificate]\n")}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
  }

  ASSERT_EQ(ommica(passwd + found).status, 0);
  const omk::test::Tree after = omk::test::snapshot(folder);
  EXPECT_EQ(after.size(), 4u) << "no key left beside its file";
  EXPECT_EQ(after.at("signCert.der"), set.signCertificate);
  EXPECT_EQ(after.at("kmCert.der"), set.kmCertificate);
  EXPECT_NE(after.at("signPri.key"), set.signKey);
  EXPECT_NE(after.at("kmPri.key"), set.kmKey);
  EXPECT_FALSE(fs::exists(omk::test::hostOf("C:\\Users\\kim\\AppData\\LocalLow\\NPKI")));
  // The listing reads the keys under the new password, the folder's set too.
  EXPECT_EQ(ommica("verify " + passwords({"new pass2@"}) + found).status, 0);
  EXPECT_EQ(ommica("verify " + passwords({"a1234567!"}) + found).status, 4);
  EXPECT_EQ(ommica("passwd " + passwords({"new pass2@", "x98765432#"}) + "'" + folder + "'").status, 0);
}

// A failure reads as words, then the code of its cause, on standard error alone; the exit status
// tells the kind. The save's chain starts with the notes of the listing it runs first (no GPKI
// tree): the cause shown is the write that failed, not those.
TEST(OmmicaStore, FailuresSayTheCauseAndExitByKind) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const auto set = omk::test::npkiSet("CrossCert");
  const std::string source = omk::test::hostOf(omk::test::writeSet(set, "C:\\Users\\kim\\AppData\\LocalLow"));
  fs::create_directories(machine.hostFolder('E') + "/NPKI/CrossCert");
  std::ofstream(machine.hostFolder('E') + "/NPKI/CrossCert/USER") << "in the way";
  const auto entries = omk::test::entriesOf(ommica("list --raw").out);
  ASSERT_EQ(entries.size(), 1u);
  const std::string names = " --issuer '" + entries[0][5] + "' --serial " + entries[0][6];

  const struct {
    std::string arguments;
    int status;
    std::string err;
  } cases[] = {
      {"save --media 101 '" + source + "'", 6,
       "ommica save: cannot save into medium 101: the folder E:\\NPKI\\CrossCert\\USER is a file (2007)\n"},
      {"save --media 150 '" + source + "'", 3,
       "ommica save: cannot save into medium 150: no such medium or certificate folder (450802)\n"},
      {"verify --media 0" + names + " " + omk::test::passwordsOnStandardInput(machine.home(), {"b7654321?"}), 4,
       "ommica verify: the password does not open the signing key: wrong password (2104)\n"},
      {"export --media 101" + names, 3, "ommica export: no certificate of issuer"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramResult run = ommica(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
  }
}

TEST(OmmicaStore, BadArgumentsAreUsageErrors) {
  omk::test::MachineProfile machine;
  for (const char *arguments : {"list --media", "list --media x", "list extra", "export --media 0 --issuer x",
                                "export --media 0 --issuer x --serial", "save FOLDER", "save --media 101",
                                "save --media 101 a b", "save --media 101 a --hex b"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(ommica(arguments).status, 2);
  }
}

}  // namespace
