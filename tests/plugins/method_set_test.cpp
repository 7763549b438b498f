// The script method set as a host drives it: the method table, arguments that do not convert, the
// URL extension, the password checks of each host, and the upload's order of core calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "OMKICoreError.h"
#include "OMKScriptHost.h"
#include "keypad_encoder.h"
#include "machine_profile.h"
#include "omk/fixture.h"
#include "plugin_fixture.h"

namespace {

using omk::script::Argument;
using omk::script::Host;
using omk::script::HostOptions;
using omk::script::ResultKind;
using omk::test::SessionLog;

// Options shared by the tests; those that need the other kind of host switch on `controlMethods`
// or `passwordCheckAsFlag` afterwards. The sessions write into `log`, which must outlive the host.
HostOptions npapiOptions(SessionLog &log) {
  HostOptions options;
  options.sessions = omk::test::standIns(log);
  return options;
}

// The codes recorded so far, as the process's one error record holds them.
std::string codeHistory() {
  char *codes = nullptr;
  // The call hands over a buffer that the caller has to free, so the text is copied into a string
  // first. A null pointer reads as an empty history.
  OMKICoreError().getDetailErrorCode(&codes);
  std::string history = codes == nullptr ? "" : codes;
  std::free(codes);
  return history;
}

// Looks the method up by name and invokes it, the way a script call arrives. An unknown name fails
// the test and returns a default Result, so the remaining checks run without a null method being
// used.
omk::script::Result call(Host &host, const std::string &name, std::vector<Argument> arguments) {
  const omk::script::Method *method = host.find(name);
  EXPECT_NE(method, nullptr) << name;
  if (method == nullptr) return {};
  return host.invoke(*method, arguments);
}

// The password methods take keypad text rather than plain text, so the tests pass each password
// through this first.
std::string secure(const std::string &password) { return omk::test::makeKeypadText(password).text(); }

TEST(MethodSet, TableNamesAreExactAndControlMethodsOnlyWhereOffered) {
  omk::test::MachineProfile machine;
  SessionLog log;
  Host npapi(npapiOptions(log));
  HostOptions controlOptions = npapiOptions(log);
  controlOptions.controlMethods = true;
  Host control(std::move(controlOptions));

  // The fixed count makes adding or dropping a method a deliberate change here too.
  EXPECT_EQ(omk::script::methodTable().size(), 18u);
  for (const auto &method : omk::script::methodTable()) {
    SCOPED_TRACE(method.name);
    EXPECT_EQ(npapi.find(method.name) != nullptr, !method.controlOnly);
    // Compares addresses: find must return the table's own entry, not a copy of it.
    EXPECT_EQ(control.find(method.name), &method);
  }
  // A lookup that ignored case, trimmed spaces or accepted names common to script objects would
  // find one of these.
  for (const char *name : {"getmedialist", "GetMediaList", "getMediaList ", "", "toString"}) {
    EXPECT_EQ(npapi.find(name), nullptr) << name;
  }
}

TEST(MethodSet, ArgumentsThatDoNotConvertCallNothing) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  SessionLog log;
  Host host(npapiOptions(log));

  EXPECT_EQ(call(host, "getMediaList", {Argument::ofText("1")}).text.view(), "101\t\n");
  EXPECT_EQ(call(host, "getMediaList", {Argument::ofInt(1)}).text.view(), "101\t\n");
  // A number that converts but gives no media still runs the method and yields "\t\n". An argument
  // that does not convert yields an empty text instead, so the two cases can be told apart.
  EXPECT_EQ(call(host, "getMediaList", {Argument::ofInt(7)}).text.view(), "\t\n");
  const auto unconverted = call(host, "getMediaList", {Argument::ofText("x")});
  EXPECT_EQ(unconverted.kind, ResultKind::kText);
  EXPECT_EQ(unconverted.text.view(), "");

  // The error record belongs to the whole process and may already hold codes from earlier work.
  // Remembering its length lets the check below look only at what these calls added.
  const size_t mark = codeHistory().size();
  // The rows cover too few arguments and arguments of the wrong kind: a boolean or null where a
  // text belongs, "one" or an object where a number belongs, and void for the serial. Each must
  // give the integer -1.
  const struct {
    const char *name;
    std::vector<Argument> arguments;
  } kCases[] = {
      {"OMKPCDownload", {}},
      {"OMKPCDownload", {Argument::ofBoolean(true)}},
      {"OMKPCUpload", {Argument::of(Argument::kNull)}},
      {"setAuthenticateCodeAndMediaID", {Argument::ofText("123412341234")}},
      {"setAuthenticateCodeAndMediaID", {Argument::ofText("123412341234"), Argument::ofText("one")}},
      {"setAuthenticateCodeAndCertificate",
       {Argument::ofText("1"), Argument::ofInt(1), Argument::ofText("o=yessign"), Argument::of(Argument::kVoid),
        Argument::ofText("a"), Argument::ofText("b")}},
      {"verifyPassword", {Argument::ofInt(1), Argument::ofText("o=x"), Argument::ofText("1")}},
      {"checkPassword", {Argument::ofText("a"), Argument::ofText("a"), Argument::of(Argument::kObject)}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.arguments.size()) + " arguments");
    const auto result = call(host, c.name, c.arguments);
    EXPECT_EQ(result.kind, ResultKind::kInteger);
    EXPECT_EQ(result.number, -1);
  }
  // No session was used and no code was recorded, so the conversion fails before the method does
  // any work.
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(codeHistory().substr(mark), "") << "the core was called";
}

TEST(MethodSet, UrlExtensionReachesASessionAtItsNextUrl) {
  omk::test::MachineProfile machine;
  SessionLog log;
  Host host(npapiOptions(log));

  EXPECT_EQ(call(host, "OMKPCDownload", {Argument::ofText("http://a")}).number, 0);
  host.setURLExtension("jsp");
  host.setURLExtension("");  // leaves the paths as they were
  EXPECT_EQ(host.servicePath(), "/OMKService.jsp");
  EXPECT_EQ(host.serverCertificatePath(), "/OMKServerCertificate.jsp");
  // Changing the extension sends nothing to the download session that is already open; its log
  // still shows only the first URL.
  EXPECT_EQ(log.calls, std::vector<std::string>{"url http://a"});

  // Each session takes the paths along with its next URL. The upload receives the jsp paths here;
  // the download, opened before any extension was set, goes straight to the .do paths.
  call(host, "OMKPCUpload", {Argument::ofText("http://b")});
  call(host, "URLExtension", {Argument::ofText(".do")});
  call(host, "OMKPCDownload", {Argument::ofText("http://c")});
  EXPECT_EQ(log.calls, (std::vector<std::string>{"url http://a", "url http://b", "service /OMKService.jsp",
                                                 "certificate /OMKServerCertificate.jsp", "url http://c",
                                                 "service /OMKService.do", "certificate /OMKServerCertificate.do"}));

  // A dot is put in front only if the extension does not start with one, so "jsp" and ".jsp" give
  // the same path and "..x" keeps both dots.
  const struct {
    const char *extension;
    const char *service;
  } kPaths[] = {{"jsp", "/OMKService.jsp"}, {".jsp", "/OMKService.jsp"}, {"do", "/OMKService.do"},
                {"5", "/OMKService.5"},     {"..x", "/OMKService..x"}};
  for (const auto &p : kPaths) {
    const auto paths = omk::script::relayPathsFor(p.extension);
    // Stops the test on a missing result, because the lines below dereference it.
    ASSERT_TRUE(paths) << p.extension;
    EXPECT_EQ(paths->service, p.service);
    // "/OMKService" is 11 characters long, so substr(11) of "/OMKService.jsp" leaves ".jsp", and
    // both paths must end alike.
    EXPECT_EQ(paths->serverCertificate, "/OMKServerCertificate" + std::string(p.service).substr(11));
  }
  EXPECT_FALSE(omk::script::relayPathsFor(""));
}

// Two hosts get the same arguments. One returns the core's code, the other reduces every failure
// to -1, so a mismatch gives 450006 on the first and -1 on the second.
TEST(MethodSet, PasswordChecksGiveTheCoreCodeOrAFlag) {
  omk::test::MachineProfile machine;
  SessionLog log;
  Host npapi(npapiOptions(log));
  HostOptions flagOptions = npapiOptions(log);
  flagOptions.passwordCheckAsFlag = true;
  Host control(std::move(flagOptions));

  const std::string good = secure("pass1234!ab"), other = secure("pass1234!ac"), weak = secure("short");
  const struct {
    // These members refer to the strings above instead of copying them, so those strings must
    // outlive the table.
    const std::string &password, &confirmation;
    int checkConfirm, option;
    int core;
  } kCases[] = {
      {good, good, 1, 0, 0},
      {good, other, 1, 0, 450006},
      {good, other, 0, 0, 0},  // the confirmation is not looked at
      {weak, weak, 1, 0, 450007},
      {weak, weak, 1, -1, 0},  // no format rule
  };
  for (const auto &c : kCases) {
    // Names the row by its index, worked out from its address in the array, since the passwords
    // are in keypad form and would not be readable in a failure.
    SCOPED_TRACE(testing::Message() << "case " << (&c - kCases));
    const std::vector<Argument> arguments = {Argument::ofText(c.password), Argument::ofText(c.confirmation),
                                             Argument::ofInt(c.checkConfirm), Argument::ofInt(c.option)};
    EXPECT_EQ(call(npapi, "checkPasswordWithOption", arguments).number, c.core);
    EXPECT_EQ(call(control, "checkPasswordWithOption", arguments).number, c.core == 0 ? 0 : -1);
    // checkPassword has no option argument and must behave like option 0, so only those rows are
    // repeated, with the first three arguments.
    if (c.option == 0) {
      const std::vector<Argument> three(arguments.begin(), arguments.begin() + 3);
      EXPECT_EQ(call(npapi, "checkPassword", three).number, c.core);
      EXPECT_EQ(call(control, "checkPassword", three).number, c.core == 0 ? 0 : -1);
    }
  }
  // The last row succeeded, yet the code from the row before remains: a success does not clear the
  // record.
  EXPECT_EQ(call(npapi, "getLastErrorCode", {}).number, 450007);
  EXPECT_EQ(call(npapi, "getLastErrorMessage", {}).text.view(), "The password format is invalid");
  // The history begins with the earlier failure, the mismatch, even though the last code is
  // 450007. Seven characters are the six digits and the newline.
  EXPECT_EQ(call(npapi, "getDetailErrorCode", {}).text.view().substr(0, 7), "450006\n");
}

// An NPKI set on the local disk, listed so the store's lookups find it.
struct ListedSet {
  omk::test::CertificateSet set = omk::test::npkiSet("a1234567!");
  // Only a starting value; the constructor replaces it with the issuer read from the certificate.
  std::string issuer = "ou=AccreditedCA,o=yessign";
  std::string serial;

  // Writes the set, lists it, then reads serial and issuer back through the core, so later lookups
  // use exactly the spelling the core gives.
  explicit ListedSet(Host &host) {
    EXPECT_TRUE(omk::fixture::writeSet(set, omk::fixture::localBase(omk::fixture::Pki::Npki)));
    EXPECT_NE(host.getCertificateList(1).view(), "");
    char *text = nullptr;
    // The loaded certificate is a temporary that ends with this statement. The text has a buffer
    // of its own, which is copied and then freed.
    omk::test::loadSet(set)->getSerialAsString(&text, OMK_SIGN);
    serial = text;
    free(text);
    char *issuerText = nullptr;
    omk::test::loadSet(set)->getIssuerRDN(&issuerText, OMK_SIGN);
    issuer = issuerText;
    free(issuerText);
  }
};

TEST(MethodSet, UploadStopsAtTheFirstFailingCoreCall) {
  omk::test::MachineProfile machine;
  SessionLog log;
  Host host(npapiOptions(log));
  call(host, "OMKPCUpload", {Argument::ofText("http://relay")});
  ListedSet listed(host);

  const auto upload = [&](const std::string &issuer, const std::string &oldPassword) {
    return call(host, "setAuthenticateCodeAndCertificate",
                {Argument::ofText("123412341234"), Argument::ofInt(1), Argument::ofText(issuer),
                 Argument::ofText(listed.serial), Argument::ofText(secure(oldPassword)),
                 Argument::ofText(secure("new1234!ab"))})
        .number;
  };
  const auto verify = [&](const std::string &issuer, const std::string &password) {
    // The medium is passed as 1.9 and must be cut to 1, the local disk; rounding to 2 would miss
    // the certificate written there.
    return call(host, "verifyPassword",
                {Argument::ofDouble(1.9), Argument::ofText(issuer), Argument::ofText(listed.serial),
                 Argument::ofText(secure(password))})
        .number;
  };

  EXPECT_EQ(verify("cn=nobody,o=nowhere", "a1234567!"), 450502);
  // The exact code for a wrong password is left open; it only has to be non-zero and to match what
  // getLastErrorCode reports.
  const int wrong = verify(listed.issuer, "wrong-one");
  EXPECT_NE(wrong, 0);
  EXPECT_EQ(call(host, "getLastErrorCode", {}).number, wrong);
  EXPECT_EQ(verify(listed.issuer, "a1234567!"), 0);

  // Both failures, an unknown certificate and a wrong old password, come before the code is sent,
  // so the log still ends at the URL recorded when the upload was opened.
  EXPECT_EQ(upload("cn=nobody,o=nowhere", "a1234567!"), 450502);
  EXPECT_NE(upload(listed.issuer, "wrong-one"), 0);
  EXPECT_EQ(log.calls, std::vector<std::string>{"url http://relay"}) << "nothing may be sent";

  EXPECT_EQ(upload(listed.issuer, "a1234567!"), 0);
  EXPECT_EQ(log.calls.back(), "code 123412341234");
  // The store's certificate now holds the new password.
  EXPECT_EQ(verify(listed.issuer, "new1234!ab"), 0);
}

}  // namespace
