// What ommica takes from the user: certificate selectors, passwords on standard input, a new
// password; and its answers, which are failures when they cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine_profile.h"
#include "ommica_program.h"
#include "platform/paths.h"

namespace {

using omk::test::ProgramResult;
using omk::test::runOmmica;
using omk::test::buildTreePath;

constexpr const char *kPassword = "a1234567!";

// Makes `count` NPKI sets of one issuer in the local disk's tree; their host folders.
std::vector<std::string> makeLocalSets(const omk::test::MachineProfile &machine, int count) {
  const std::string listing = machine.home() + "/sets.txt";
  const std::string make = "'" + buildTreePath("tools/omk-fixture/omk-fixture") + "' --local --count " +
                           std::to_string(count) + " --password '" + kPassword + "' --key-cache '" +
                           buildTreePath("fixture-keys") + "' > '" + listing + "'";
  std::vector<std::string> folders;
  if (std::system(make.c_str()) != 0) return folders;
  std::ifstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::string host;
    if (!platform::hostPath(line.substr(0, line.find('\t')), host)) return {};
    folders.push_back(host);
  }
  return folders;
}

std::string fileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of standard input holding exactly `bytes`; the shell text that feeds it.
std::string input(const omk::test::MachineProfile &machine, const std::string &bytes) {
  static int count = 0;
  const std::string file = machine.home() + "/input-" + std::to_string(++count);
  std::ofstream(file, std::ios::binary) << bytes;
  return " --password-stdin < '" + file + "'";
}

// Whatever a command prints is its answer: when standard output cannot take it, the run fails as
// an I/O error, says so, and prints nothing else in its place.
TEST(OmmicaOutput, AnAnswerThatCannotBeWrittenIsAnIoError) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  for (const char *arguments : {"--help", "--version", "media", "media --type 1 --raw", "paths", "list", "list --help",
                                "call --list", "call GetVersion"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(runOmmica(std::string(arguments) + " > /dev/null").status, 0);
    const ProgramResult full = runOmmica(std::string(arguments) + " > /dev/full");
    EXPECT_EQ(full.status, 6);
    EXPECT_NE(full.err.find(": cannot write standard output: "), std::string::npos) << full.err;
  }
}

// A selector is a pair of prefixes; one that fits two certificates is refused with both named,
// whatever the command, and more of the serial picks one.
TEST(OmmicaSelector, AnAmbiguousSelectorNamesTheCandidates) {
  omk::test::MachineProfile machine;
  const std::vector<std::string> folders = makeLocalSets(machine, 2);
  ASSERT_EQ(folders.size(), 2u);
  const ProgramResult listed = runOmmica("list --raw");
  ASSERT_EQ(listed.status, 0);
  std::vector<std::string> serials;
  for (size_t start = 0, end; (end = listed.out.find("\t\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = listed.out.substr(start, end - start);
    serials.push_back(line.substr(line.rfind('$') + 1));
  }
  ASSERT_EQ(serials.size(), 2u) << listed.out;

  const std::string both = " --media 0 --issuer cn=yessign --serial ''";
  for (const std::string &arguments :
       {"export" + both, "info" + both, "verify" + both + input(machine, kPassword),
        "passwd --write" + both + input(machine, std::string(kPassword) + "\nnew pass2@\n"),
        "upload --relay http://127.0.0.1:1" + both + input(machine, kPassword)}) {
    SCOPED_TRACE(arguments);
    const ProgramResult run = runOmmica(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("matches 2 certificates on medium 0"), std::string::npos) << run.err;
    for (const std::string &serial : serials) {
      EXPECT_NE(run.err.find("--serial " + serial + "  ("), std::string::npos) << run.err;
    }
  }
  // Nothing was written by the refused passwd.
  EXPECT_EQ(runOmmica("verify --media 0 --issuer cn=yessign --serial " + serials[1] + input(machine, kPassword)).status,
            0);

  const ProgramResult one = runOmmica("export --media 0 --issuer cn=yessign --serial " + serials[0]);
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.find(std::string(serials[1])), std::string::npos);
}

// A password on standard input is the bytes up to the line end, or up to the end of the input when
// it has none (printf '%s' "$pw" | ommica ...).
TEST(OmmicaPasswords, StandardInputWithOrWithoutALineEnd) {
  omk::test::MachineProfile machine;
  const std::vector<std::string> folders = makeLocalSets(machine, 1);
  ASSERT_EQ(folders.size(), 1u);
  const struct {
    std::string bytes;
    int status;
  } kCases[] = {
      {std::string(kPassword) + "\n", 0},
      {std::string(kPassword) + "\r\n", 0},
      {kPassword, 0},
      {std::string(kPassword) + "\nsecond line", 0},
      {"a1234567", 4},   // the password less its last byte
      {"", 2},           // nothing to read
      {"\n", 2},         // an empty password
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.bytes);
    const ProgramResult run = runOmmica("verify '" + folders[0] + "'" + input(machine, c.bytes));
    EXPECT_EQ(run.status, c.status) << run.err;
  }
}

// Options take "--name=value" as well, and after "--" a word is a folder even when it looks like an
// option.
TEST(OmmicaArguments, OptionValuesAndTheEndOfOptions) {
  omk::test::MachineProfile machine;
  const std::vector<std::string> folders = makeLocalSets(machine, 1);
  ASSERT_EQ(folders.size(), 1u);
  std::filesystem::copy(folders[0], machine.home() + "/--set");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(machine.home());
  const std::string password = input(machine, kPassword);
  const ProgramResult dashed = runOmmica("verify --password-stdin -- --set" + password.substr(password.find(" <")));
  const ProgramResult unended = runOmmica("verify --set" + password);
  std::filesystem::current_path(before);
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(unended.status, 2) << unended.err;  // an unknown option without "--"

  const ProgramResult listed = runOmmica("list --raw --media=0");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, runOmmica("list --raw --media 0").out);
  EXPECT_NE(listed.out.find("\t\n"), std::string::npos) << listed.out;
  const ProgramResult bad = runOmmica("list --media=x");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--media x: not a number"), std::string::npos) << bad.err;
}

// A new password meets the password rules before any key is re-encrypted; a refused one leaves the
// key files as they were.
TEST(OmmicaPasswords, PasswdAppliesThePasswordRules) {
  omk::test::MachineProfile machine;
  const std::vector<std::string> folders = makeLocalSets(machine, 1);
  ASSERT_EQ(folders.size(), 1u);
  const std::string key = folders[0] + "/signPri.key";
  const std::string before = fileText(key);
  ASSERT_FALSE(before.empty()) << key;
  const struct {
    const char *password;
    int status;
  } kCases[] = {
      {"short", 5},
      {"abcdefghij", 5},    // no digit, no special character
      {"abcd efghij", 5},   // no digit
      {"123456789!", 5},    // no letter
      {"abc12345!", 5},     // nine characters
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.password);
    const ProgramResult run =
        runOmmica("passwd --write '" + folders[0] + "'" + input(machine, std::string(kPassword) + "\n" + c.password + "\n"));
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find("the new password is refused"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(450007)"), std::string::npos) << run.err;
    EXPECT_EQ(fileText(key), before);
  }
  const ProgramResult changed =
      runOmmica("passwd --write '" + folders[0] + "'" + input(machine, std::string(kPassword) + "\nnew pass2@\n"));
  EXPECT_EQ(changed.status, 0) << changed.err;
  EXPECT_NE(fileText(key), before);
  EXPECT_EQ(runOmmica("verify '" + folders[0] + "'" + input(machine, "new pass2@")).status, 0);
}

}  // namespace
