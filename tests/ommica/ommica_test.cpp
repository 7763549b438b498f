// The ommica command line, run as a user runs it, against a machine profile of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine_profile.h"
#include "ommica_program.h"

namespace {

using Result = omk::test::ProgramResult;

// Runs the program of the build tree with the given arguments; standard error is discarded.
Result ommica(const std::string &arguments) {
  EXPECT_NE(std::getenv("OMK_BINARY_DIR"), nullptr);
  return omk::test::runOmmica(arguments);
}

TEST(OmmicaMedia, RawIsTheStringAPageReceives) {
  omk::test::MachineProfile machine;  // OMMICA_HOME of the child process too
  machine.drive('G', "cdrom").drive('E', "removable").slot('F').drive('R', "ramdisk");
  const struct {
    const char *arguments;
    const char *out;
  } kCases[] = {
      {"media --raw", "E:\\\t\nG:\\\t\n"},
      {"media --type 1 --raw", "101\t\n102\t\n"},
      {"media --raw --type 7", "\t\n\t\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.arguments);
    const Result run = ommica(c.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
  }

  const Result table = ommica("media");
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(table.out,
            "CODE  DRIVE  TYPE\n"
            "101   E:\\    removable\n"
            "102   G:\\    cdrom\n");
}

TEST(OmmicaMedia, NoMedia) {
  omk::test::MachineProfile machine;
  EXPECT_EQ(ommica("media --raw").out, "");
  EXPECT_EQ(ommica("media").out, "No storage media besides the system drive.\n");
}

// The line of the output that starts with `start` after its indentation.
std::string lineOf(const std::string &out, const std::string &start) {
  size_t at = out.find("  " + start);
  if (at == std::string::npos) return {};
  return out.substr(at + 2, out.find('\n', at) - at - 2);
}

TEST(Ommica, PathsShowTheProfilesFolders) {
  omk::test::MachineProfile machine;
  const std::string npki = machine.makeFolder("npki");
  machine.version("5.1").drive('E', "removable").slot('F').link("C:\\Users\\kim\\NPKI", npki);
  const std::string c = machine.hostFolder('C');
  const Result run = ommica("paths");
  EXPECT_EQ(run.status, 0);
  const struct {
    const char *start;
    std::string rest;
  } kLines[] = {
      {"NPKI (user)", "C:\\Program Files  (" + c + "/Program Files)"},
      {"GPKI", "C:  (" + c + ")"},
      {"private folder", "C:\\Program Files\\Brennic\\Ommica  (" + c + "/Program Files/Brennic/Ommica)"},
  };
  for (const auto &l : kLines) {
    SCOPED_TRACE(l.start);
    const std::string line = lineOf(run.out, l.start);
    EXPECT_EQ(line.substr(line.find_first_not_of(' ', std::string(l.start).size())), l.rest) << run.out;
  }
  const std::string e = lineOf(run.out, "E:\\  ");
  EXPECT_NE(e.find("removable"), std::string::npos) << run.out;
  EXPECT_NE(e.find(machine.hostFolder('E')), std::string::npos) << run.out;
  EXPECT_NE(lineOf(run.out, "F:\\  ").find("(no medium)"), std::string::npos) << run.out;
  EXPECT_NE(lineOf(run.out, "C:\\  ").find("system"), std::string::npos) << run.out;
  // The links of machine.conf: where a folder of a drive really lies.
  EXPECT_NE(run.out.find("\nLinks\n  C:\\Users\\kim\\NPKI  ->  " + npki + "\n"), std::string::npos) << run.out;
}

TEST(Ommica, UsageAndErrors) {
  omk::test::MachineProfile machine;
  // Help goes to standard output with status 0; a usage fault only to standard error, with 2, and
  // says what was wrong with the value.
  const struct {
    const char *arguments;
    int status;
    const char *out;
    const char *err;
  } kCases[] = {
      {"--help", 0, "media [--type N] [--raw]", ""},
      {"media --help", 0, "Usage: ommica media", ""},
      {"passwd --media 1x --help", 0, "--password-stdin", ""},
      {"", 2, "", "Usage: ommica"},
      {"unknown", 2, "", "unknown command"},
      {"media --type", 2, "", "--type needs a value"},
      {"media --type x", 2, "", "--type x: not a number"},
      {"list --media 1x", 2, "", "--media 1x: not a number"},
      {"export --media 1x --issuer a --serial b", 2, "", "--media 1x: not a number"},
      {"save --media 1x FOLDER", 2, "", "--media 1x: not a number"},
      {"media --bogus", 2, "", "bad argument"},
      {"paths extra", 2, "", "takes no arguments"},
      {"--version", 0, "ommica 1.0.1.0\n", ""},
      // A usage fault shows the command's own usage line.
      {"media --bogus", 2, "", "Usage: ommica media [--type N] [--raw]\n"},
      {"download --relay http://127.0.0.1:1 --media 0", 2, "", "Usage: ommica download --relay URL --code CODE"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.arguments);
    const omk::test::ProgramResult run = ommica(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");
    }
  }
  const std::string help = ommica("media --help").out;
  EXPECT_EQ(help.find("paths"), std::string::npos) << "only the command's own usage";
  const std::string fault = ommica("list --bogus").err;
  EXPECT_EQ(fault.find("Commands:"), std::string::npos) << fault;
}

// OMMICA_HOME naming a file leaves no profile: the command fails instead of listing an empty machine.
TEST(Ommica, AProfileThatCannotBeMadeIsAnError) {
  omk::test::MachineProfile machine;
  const std::string file = machine.home() + "/not-a-folder";
  FILE *f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  for (const std::string &home : {file, file + "/profile"}) {
    SCOPED_TRACE(home);
    ASSERT_EQ(setenv("OMMICA_HOME", home.c_str(), 1), 0);
    const omk::test::ProgramResult run = ommica("media --raw");
    EXPECT_EQ(run.status, 6);  // I/O
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot create the profile folder"), std::string::npos) << run.err;
  }
  ASSERT_EQ(setenv("OMMICA_HOME", machine.home().c_str(), 1), 0);
}

// A fresh profile has no configuration yet: the run that makes the profile says so, later runs
// do not repeat it; a run that installs the configuration first has nothing to say.
TEST(Ommica, TheMissingConfigurationIsNotedOnceWhenTheProfileIsMadeAndNeverWhenInstalled) {
  omk::test::MachineProfile machine;
  ASSERT_EQ(setenv("OMMICA_HOME", (machine.home() + "/fresh").c_str(), 1), 0);
  const omk::test::ProgramResult first = ommica("media --raw");
  const omk::test::ProgramResult second = ommica("media --raw");
  ASSERT_EQ(setenv("OMMICA_HOME", machine.home().c_str(), 1), 0);
  EXPECT_EQ(first.status, 0);
  const size_t at = first.err.find("Ommica conf file open failed[");
  EXPECT_NE(at, std::string::npos) << first.err;
  EXPECT_EQ(first.err.find("Ommica conf file open failed[", at + 1), std::string::npos) << first.err;
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");

  // Run from an installation, the configuration is copied before it is first read: nothing is
  // missing, so nothing is said.
  ASSERT_EQ(setenv("OMMICA_HOME", (machine.home() + "/installed").c_str(), 1), 0);
  ASSERT_EQ(setenv("OMMICA_INSTALL_DIR", (std::string(std::getenv("OMK_BINARY_DIR")) + "/dist").c_str(), 1), 0);
  const omk::test::ProgramResult installed = ommica("media --raw");
  ASSERT_EQ(unsetenv("OMMICA_INSTALL_DIR"), 0);
  ASSERT_EQ(setenv("OMMICA_HOME", machine.home().c_str(), 1), 0);
  EXPECT_EQ(installed.status, 0);
  EXPECT_EQ(installed.err, "");
}

}  // namespace

namespace {

std::string fileText(const std::string &path) {
  std::string text;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Run from an installation, the command line installs the default configuration and tables into
// the user's private folder, as the browser host does with its installation folder; a file the
// user already has is kept.
TEST(Ommica, InstallsTheDefaultConfigurationFromItsInstallation) {
  omk::test::MachineProfile machine;
  const std::string dist = std::string(std::getenv("OMK_BINARY_DIR")) + "/dist/config/";
  const std::string privateConfig =
      machine.hostFolder('C') + "/Users/kim/AppData/LocalLow/Brennic/.brennic/config/";
  ASSERT_EQ(setenv("OMMICA_INSTALL_DIR", (std::string(std::getenv("OMK_BINARY_DIR")) + "/dist").c_str(), 1), 0);

  EXPECT_EQ(ommica("media --raw").status, 0);
  for (const char *name : {"ommica.cfg", "policy.tbl", "policy_en.tbl", "issuer.tbl"}) {
    SCOPED_TRACE(name);
    const std::string installed = fileText(privateConfig + name);
    EXPECT_FALSE(installed.empty());
    EXPECT_EQ(installed, fileText(dist + name));
  }

  FILE *f = std::fopen((privateConfig + "ommica.cfg").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("LogLevel=3\n", f);
  std::fclose(f);
  EXPECT_EQ(ommica("media --raw").status, 0);
  EXPECT_EQ(fileText(privateConfig + "ommica.cfg"), "LogLevel=3\n");
}

}  // namespace
