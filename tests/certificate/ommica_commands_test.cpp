// The certificate commands of the ommica command line, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "keypad_encoder.h"
#include "logged_machine.h"
#include "ommica_program.h"
#include "terminal_session.h"
#include "test_certificates.h"

namespace {

using omk::test::Bytes;

struct Outcome {
  int status = -1;
  std::string out;  // standard output and error
};

// The program path is quoted for the shell, but the arguments go in as they are, so a caller can
// pass redirections such as "< /dev/null" and must quote odd text itself. Without OMK_BINARY_DIR
// the check fails and the path falls back to the current folder.
Outcome ommica(const std::string &arguments) {
  const char *build = std::getenv("OMK_BINARY_DIR");
  EXPECT_NE(build, nullptr);
  Outcome run;
  run.status = omk::test::runCommand(
      "'" + std::string(build != nullptr ? build : ".") + "/tools/ommica/ommica' " + arguments, run.out);
  return run;
}

// One shell word, whatever the text holds (keypad texts carry quotes and other punctuation).
std::string quoted(const std::string &text) {
  std::string out = "'";
  // Inside single quotes the shell has no escape, so each quote closes the word, adds an escaped
  // quote and opens it again: a'b becomes 'a'\''b'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

mode_t fileMode(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits, so the result compares directly with a mode such as 0600.
  return st.st_mode & 07777;
}

Bytes readHostFile(const std::string &path) {
  // A file that can't be opened gives empty bytes, which then differ from any real key in the
  // comparisons below.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder holding the set with the store's NPKI file names.
std::string writeNpkiFolder(const omk::fixture::CertificateSet &set, const std::string &home) {
  const std::string folder = home + "/set";
  std::string error;
  EXPECT_TRUE(omk::fixture::writePlain(set, folder, &error)) << error;
  return folder;
}

TEST(OmmicaCertificateCommands, InfoPrintsEveryField) {
  omk::test::LoggedMachine machine(1);
  const auto set = omk::test::npkiSet();
  const std::string folder = writeNpkiFolder(set, machine.profile.home());
  const Outcome run = ommica("info " + folder);
  EXPECT_EQ(run.status, 0) << run.out;
  // Each entry is searched as a substring of the whole output. The closing newline pins the end of
  // the value, so "version: 3" can't match a longer number, and the heading in the first entry
  // pins the version to the signing certificate.
  const std::string lines[] = {"[signing certificate]\nversion: 3\n", "subjectRDN: " + set.subject + "\n",
        "keyUsageDescription: digitalSignature, nonRepudiation\n", "policyID: " + set.policy + "\n",
        "officialCertificateType: 101\n", "[key-management certificate]\n", "keyUsageDescription: keyEncipherment\n"};
  for (const std::string &line : lines) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // Status 3 is for a folder without a certificate set, 2 for a call that lacks its folder
  // argument.
  EXPECT_EQ(ommica("info " + machine.profile.makeFolder("empty")).status, 3);  // not found
  EXPECT_EQ(ommica("info").status, 2);
}

TEST(OmmicaCertificateCommands, VerifyNeverShowsThePassword) {
  omk::test::LoggedMachine machine(3);  // every line the core can write
  const std::string password = "a1234567!";
  const std::string folder = writeNpkiFolder(omk::test::npkiSet(password), machine.profile.home());
  const std::string keypad = omk::test::makeKeypadText(password).text();
  const std::string home = machine.profile.home();
  // Status 0 means the password opened the key, 4 that a well-formed password was wrong, and 2
  // that no usable password was given at all, be it missing, empty, in a refused form or on an
  // unknown option.
  const struct {
    std::string arguments;
    int status;
  } cases[] = {
      {omk::test::passwordsOnStandardInput(home, {password}), 0},
      {omk::test::passwordsOnStandardInput(home, {password + "\r"}), 0},  // a line from a Windows editor
      {"--secure " + quoted(keypad), 0},
      {omk::test::passwordsOnStandardInput(home, {"b7654321?"}), 4},  // wrong password
      // A type-0 text is the password in the clear; only the keypad's form is taken.
      {"--secure '0$" + password + "'", 2},
      {"--secure '4$x'", 2},
      {"--secure", 2},
      {omk::test::passwordsOnStandardInput(home, {""}), 2},
      {"--password-stdin < /dev/null", 2},
      {"--password '" + password + "'", 2},
      {"< /dev/null", 2},  // no terminal to ask on
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = ommica("verify " + folder + " " + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.out;
    // The needles leave out the final punctuation, so output that cuts off or escapes the last
    // character is still caught.
    EXPECT_EQ(run.out.find("a1234567"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("b7654321"), std::string::npos) << run.out;
  }
  const std::string log = machine.log();
  // This must hold before the two absence checks mean anything, because an empty log would pass
  // them too.
  EXPECT_NE(log.find("OMKICertificate::verifyPassword"), std::string::npos) << "the log was written";
  EXPECT_EQ(log.find("a1234567"), std::string::npos);
  EXPECT_EQ(log.find("b7654321"), std::string::npos);
}

// At a terminal the passwords are asked with echo off: the screen shows the prompts, never what was
// typed. A new password is asked twice.
TEST(OmmicaCertificateCommands, AsksOnTheTerminalWithoutEcho) {
  omk::test::LoggedMachine machine(1);
  const std::string folder = writeNpkiFolder(omk::test::npkiSet("a1234567!"), machine.profile.home());
  const std::string program = std::string(std::getenv("OMK_BINARY_DIR")) + "/tools/ommica/ommica";
  // The rows share one folder and depend on their order. The second fails on differing new
  // passwords, so the third must still find "a1234567!" as the current one; the third writes "new
  // pass2@", which the fourth then uses to open the key. In the expected screens a line end
  // directly follows each prompt, which shows that nothing typed was echoed between them.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> typed;
    int status;
    std::string shown;
  } cases[] = {
      {{"verify", folder}, {"b7654321?"}, 4, "Password: \r\n"},
      {{"passwd", folder}, {"a1234567!", "new pass2@", "new pass3#"}, 2, "the two passwords differ"},
      {{"passwd", folder, "--write"}, {"a1234567!", "new pass2@", "new pass2@"}, 0,
       "Current password: \r\nNew password: \r\nAgain: \r\n"},
      {{"verify", folder}, {"new pass2@"}, 0, "The password opens the signing key."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.typed.back());
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const omk::test::TerminalResult run = omk::test::runOnTerminal(argv, c.typed);
    EXPECT_EQ(run.status, c.status) << run.screen;
    // Each typed line must have been taken by a prompt; a program that gave up early would leave
    // some unanswered.
    EXPECT_EQ(run.answered, static_cast<int>(c.typed.size())) << run.screen;
    EXPECT_NE(run.screen.find(c.shown), std::string::npos) << run.screen;
    for (const std::string &typed : c.typed) EXPECT_EQ(run.screen.find(typed), std::string::npos) << run.screen;
  }
}

TEST(OmmicaCertificateCommands, PasswdWritesOnlyWithWrite) {
  omk::test::LoggedMachine machine(1);
  const auto set = omk::test::npkiSet("old pass1!");
  const std::string folder = writeNpkiFolder(set, machine.profile.home());
  // The new password travels as a keypad text and the current one on standard input, so neither
  // appears in clear among the program's arguments. The same command is run twice, first without
  // and then with --write.
  const std::string change = "passwd " + folder + " --new " + quoted(omk::test::makeKeypadText("new pass2@").text()) +
                             " " + omk::test::passwordsOnStandardInput(machine.profile.home(), {"old pass1!"});

  Outcome run = ommica(change);
  EXPECT_EQ(run.status, 0) << run.out;
  // Without --write the command succeeds, yet both key files stay the same byte for byte.
  EXPECT_EQ(readHostFile(folder + "/signPri.key"), set.signKey);
  EXPECT_EQ(readHostFile(folder + "/kmPri.key"), set.kmKey);

  // A key file rewritten in place keeps the stricter of its mode and 0600.
  ASSERT_EQ(::chmod((folder + "/signPri.key").c_str(), 0600), 0);
  // With 0400 even the owner has no write permission, so this file shows both that the rewrite
  // still succeeds and that it doesn't loosen the mode to 0600.
  ASSERT_EQ(::chmod((folder + "/kmPri.key").c_str(), 0400), 0);
  run = ommica(change + " --write");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(fileMode(folder + "/signPri.key"), 0600u);
  EXPECT_EQ(fileMode(folder + "/kmPri.key"), 0400u);
  for (const char *key : {"/signPri.key", "/kmPri.key"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(omk::test::openKey(readHostFile(folder + key), "new pass2@"), 0);
    // The old password must fail as well, or a key left unchanged in one of the two files could go
    // unnoticed.
    EXPECT_NE(omk::test::openKey(readHostFile(folder + key), "old pass1!"), 0);
  }
  // No temporary file with key material may stay behind after a successful write.
  EXPECT_FALSE(std::filesystem::exists(folder + "/signPri.key.new"));
  EXPECT_EQ(ommica("verify " + folder + " " + omk::test::passwordsOnStandardInput(machine.profile.home(), {"new pass2@"}))
                .status,
            0);
}

// A key-management key under another password: the signing key changes in memory first, so the
// pair would come out under two passwords. Nothing may be written.
TEST(OmmicaCertificateCommands, PasswdRefusesAPairOutOfStep) {
  omk::test::LoggedMachine machine(1);
  const auto set = omk::test::npkiSet("old pass1!");
  const std::string folder = writeNpkiFolder(set, machine.profile.home());
  const std::string kmKeyPath = folder + "/kmPri.key";
  // The signing key keeps "old pass1!" while this key moves to "other 3#", so the current password
  // given below opens only the first of the pair.
  omk::test::writeHostFile(kmKeyPath, omk::test::reencryptKey(set.kmKey, "old pass1!", "other 3#"));
  // Taken from disk after the re-encryption, since set.kmKey no longer matches the file.
  const Bytes kmBefore = readHostFile(kmKeyPath);

  const Outcome run = ommica("passwd " + folder + " --write " +
                             omk::test::passwordsOnStandardInput(machine.profile.home(), {"old pass1!", "new pass2@"}));
  EXPECT_EQ(run.status, 4) << run.out;
  EXPECT_NE(run.out.find("key-management key does not open"), std::string::npos) << run.out;
  // The signing key could have been changed by itself, so comparing its file with the original
  // bytes is what proves that the command gave up before writing either one.
  EXPECT_EQ(readHostFile(folder + "/signPri.key"), set.signKey);
  EXPECT_EQ(readHostFile(kmKeyPath), kmBefore);
}

}  // namespace
