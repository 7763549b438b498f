// ommica call as a page's view of the system: methods by name, results exactly as a page gets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "keypad_encoder.h"
#include "machine_profile.h"
#include "omk/fixture.h"
#include "ommica_program.h"
#include "plugin_fixture.h"

namespace {

using omk::test::runOmmica;

// Single quotes for the shell around a word that holds no single quote.
std::string quoted(const std::string &word) { return "'" + word + "'"; }

TEST(OmmicaCall, OneMethodByName) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const struct {
    const char *arguments;
    int status;
    const char *out;
  } kCases[] = {
      {"call getMediaList 1", 0, "101\t\n"},
      {"call getMediaList 0", 0, "E:\\\t\n"},
      {"call getMediaList x", 0, ""},
      {"call getMediaList", 0, ""},
      {"call getCertificateList 101", 0, ""},
      {"call getLastErrorCode", 0, "0\n"},
      {"call OMKPCDownload", 0, "-1\n"},
      {"call checkPassword '0$pass1234!ab' '0$pass1234!ac' 1", 0, "450006\n"},
      {"call checkPassword a b 1", 0, "-1\n"},
      {"call GetVersion", 0, "1.0.1.0"},  // the version the browser hosts answer
      {"call URLExtension jsp", 0, ""},
      {"call getmedialist 1", 2, ""},
      {"call", 2, ""},
      {"call --list extra", 2, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.arguments);
    const auto run = runOmmica(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(OmmicaCall, ListsTheMethodTable) {
  const auto run = runOmmica("call --list");
  EXPECT_EQ(run.status, 0);
  // The inner find gives the first line feed and the outer one the second, so the substring is the
  // first two lines. With fewer than two line feeds the outer find gives npos, npos + 1 wraps to
  // 0, and the empty substring fails the comparison.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n', run.out.find('\n') + 1) + 1),
            "1\tOMKPCDownload(pURL text) int\n"
            "2\tsetAuthenticateCodeAndMediaID(pAuthenticateCode text, pMediaID int) int\n");
  // The leading line feed ties the number to the start of a line, so a longer number ending in 14
  // cannot match.
  EXPECT_NE(run.out.find("\n14\tsaveCertificate(pMediaID int, pCertificate text, pKey text, pKMCertificate text, "
                         "pKMKey text) int\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("\n17\tGetVersion() text\n18\tURLExtension = text (property, write-only)\n"),
            std::string::npos);
}

// Writes its text to page.calls in the given folder and leaves the file there. The name is fixed,
// so a second object in the same folder overwrites the first one's script.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string &folder, const std::string &text) : path_(folder + "/page.calls") {
    // The stream is a temporary that is closed at the end of this statement, so the whole text is
    // in the file before a program is started on it.
    std::ofstream(path_) << text;
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

TEST(OmmicaCall, ScriptRunsAPageFlowInOneProcess) {
  omk::test::MachineProfile machine;
  const auto set = omk::test::npkiSet("a1234567!");
  ASSERT_TRUE(omk::fixture::writeSet(set, omk::fixture::localBase(omk::fixture::Pki::Npki)));
  // The set is also loaded directly, so the script can name the certificate by the issuer and
  // serial number it really carries.
  const auto certificate = omk::test::loadSet(set);
  char *issuer = nullptr, *serial = nullptr;
  certificate->getIssuerRDN(&issuer, OMK_SIGN);
  certificate->getSerialAsString(&serial, OMK_SIGN);
  const std::string issuerText = issuer, serialText = serial;
  // The getters hand out C memory that belongs to the caller; the strings above hold copies, so it
  // can go now.
  free(issuer);
  free(serial);
  // Unquoted, such an issuer would fall apart into several arguments, and the script's quoting
  // would not be put to the test.
  ASSERT_NE(issuerText.find(' '), std::string::npos) << "the issuer should need quotes";

  const std::string right = omk::test::makeKeypadText("a1234567!").text();
  const std::string wrong = omk::test::makeKeypadText("b1234567!").text();
  // The same verifyPassword line stands before and after the listing: it fails first and succeeds
  // later, because the listing it depends on is kept between calls of one run. The script also
  // holds a comment, a blank line, an indented call and a media number of 1.9 that must count as
  // 1.
  const ScriptFile script(machine.makeFolder("scripts"),
                          "# a page that looks, checks and fails\n"
                          "verifyPassword 1 \"" + issuerText + "\" " + serialText + " " + right + "\n"
                          "\n"
                          "getCertificateList 1\n"
                          "verifyPassword 1 \"" + issuerText + "\" " + serialText + " " + right + "\n"
                          "verifyPassword 1.9 \"" + issuerText + "\" " + serialText + " " + right + "\n"
                          "   checkPassword " + right + " " + wrong + " 1\n"
                          "getLastErrorCode\n"
                          "getDetailErrorCode\n"
                          "URLExtension \"\"\n");
  const auto run = runOmmica("call --script " + quoted(script.path()));
  // Calls that answer with an error code do not make the run fail.
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines;
  // Only text that ends in a line feed becomes a line; a remainder after the last one would be
  // dropped.
  for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(run.out.substr(start, end - start));
  }
  // Listing records codes of its own on the way, so the history's length is not fixed.
  ASSERT_GE(lines.size(), 11u) << run.out;
  // The size check above makes these slices valid: 7 fixed lines, at least 1 of history and 3
  // fixed ones at the end make 11.
  const std::vector<std::string> head(lines.begin(), lines.begin() + 7);
  EXPECT_EQ(head[0], "450502");  // nothing listed yet, so the lookup fails
  EXPECT_NE(head[1].find("$" + serialText), std::string::npos);
  EXPECT_EQ(head[1].back(), '\t');  // the entry ends in TAB LF, then the script's line feed
  EXPECT_EQ(head[2], "");
  EXPECT_EQ(head[3], "0");
  EXPECT_EQ(head[4], "0");
  EXPECT_EQ(head[5], "450006");
  EXPECT_EQ(head[6], "450006");
  // The search stops before the last three lines, and the end of that range is also what find
  // returns when nothing matches.
  EXPECT_NE(std::find(lines.begin() + 7, lines.end() - 3, "450502"), lines.end() - 3) << "the history keeps the lookup";
  // Taken from the end, because the history in front of them varies in length.
  const std::vector<std::string> tail(lines.end() - 3, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"450006", "", ""}));
}

TEST(OmmicaCall, ABadScriptRunsNothing) {
  omk::test::MachineProfile machine;
  const std::string folder = machine.makeFolder("scripts");
  // Each script opens with a valid call that would print 0 if it ran. Empty output therefore
  // proves that the whole script is checked before its first call. The faults are an unclosed
  // quote, text right behind a closing quote, and an unknown method.
  const struct {
    const char *text;
  } kScripts[] = {{"setErrorLogLevel\ngetMediaList \"1\n"}, {"setErrorLogLevel\ngetMediaList \"1\"x\n"},
                  {"setErrorLogLevel\nnoSuchMethod\n"}};
  for (const auto &c : kScripts) {
    SCOPED_TRACE(c.text);
    const ScriptFile script(folder, c.text);
    const auto run = runOmmica("call --script " + quoted(script.path()));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
  }
  // A script file that does not exist ends with the same status as a malformed one.
  EXPECT_EQ(runOmmica("call --script " + quoted(folder + "/missing")).status, 2);
}

}  // namespace
