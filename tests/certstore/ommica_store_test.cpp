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
  EXPECT_EQ(ommica("save --media 150 --hex " + hexFile).status, 1);
  EXPECT_EQ(ommica("export --media 0 --issuer x --serial " + entries[0][6]).status, 1);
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
