// Whole page flows against a real omk-relay: a certificate handed over on one machine profile lands
// on another, once through the NPAPI plug-in and once through ommica call, each side as a page
// drives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "keypad_encoder.h"
#include "machine_profile.h"
#include "npapi_browser.h"
#include "omk/fixture.h"
#include "ommica_program.h"
#include "platform/paths.h"
#include "plugin_fixture.h"
#include "relay_process.h"

namespace {

using omk::fixture::Pki;
using omk::test::NpapiBrowser;
using omk::test::ScriptValue;

constexpr const char *kCode = "482915730264";

std::string secure(const std::string &password) { return omk::test::makeKeypadText(password).text(); }

// The issuer and serial a page takes from the certificate list.
struct Listed {
  std::string issuer, serial;
};
Listed listed(const omk::test::CertificateSet &set) {
  const auto certificate = omk::test::loadSet(set);
  char *issuer = nullptr, *serial = nullptr;
  certificate->getIssuerRDN(&issuer, OMK_SIGN);
  certificate->getSerialAsString(&serial, OMK_SIGN);
  Listed out{issuer, serial};
  free(issuer);
  free(serial);
  return out;
}

// The set's folder on the local disk of the current profile, with the files a save writes.
bool landedOnLocalDisk(const omk::test::CertificateSet &set) {
  std::string host;
  if (!platform::hostPath(omk::fixture::installFolder(set, omk::fixture::localBase(Pki::Npki)), host)) return false;
  return std::filesystem::exists(host + "/signCert.der") && std::filesystem::exists(host + "/signPri.key");
}

std::string runScript(omk::test::MachineProfile &machine, const std::string &lines) {
  const std::string path = machine.makeFolder("page") + "/calls";
  std::ofstream(path) << lines;
  const auto run = omk::test::runOmmica("call --script '" + path + "'");
  EXPECT_EQ(run.status, 0);
  return run.out;
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct PluginPage {
  NpapiBrowser browser{NP_PLUGIN_PATH};
  NpapiBrowser::Instance instance;
  explicit PluginPage(const Attributes &attributes = {}) {
    EXPECT_EQ(browser.create(instance, attributes), NPERR_NO_ERROR);
  }
  ~PluginPage() {
    EXPECT_EQ(browser.destroy(instance), NPERR_NO_ERROR);
    EXPECT_EQ(browser.liveObjects(), 0u);
    EXPECT_EQ(browser.liveAllocations(), 0u);
  }
  omk::test::CallResult call(const std::string &name, const std::vector<ScriptValue> &arguments) {
    return browser.invoke(instance.scriptable, name, arguments);
  }
};

// A relay and the set that travels, with the names a page lists it by.
class RelayFlow : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(relay.running()) << relay.log(); }
  // The sender's machine: the set lies on its local disk.
  std::unique_ptr<omk::test::MachineProfile> sender() {
    auto machine = std::make_unique<omk::test::MachineProfile>();
    EXPECT_TRUE(omk::fixture::writeSet(set, omk::fixture::localBase(Pki::Npki)));
    return machine;
  }

  omk::test::RelayProcess relay;
  const omk::test::CertificateSet set = omk::test::npkiSet("a1234567!");
  const Listed names = listed(set);
};

TEST_F(RelayFlow, UploadThroughThePluginDownloadThroughOmmicaCall) {
  {
    const auto machine = sender();
    const auto upload = [&](PluginPage &page) {
      EXPECT_EQ(page.call("OMKPCUpload", {ScriptValue::ofText(relay.url())}).number, 0);
      EXPECT_NE(page.call("getCertificateList", {ScriptValue::ofInt(1)}).text.find(names.serial), std::string::npos);
      EXPECT_EQ(page.call("verifyPassword", {ScriptValue::ofInt(1), ScriptValue::ofText(names.issuer),
                                             ScriptValue::ofText(names.serial), ScriptValue::ofText(secure("a1234567!"))})
                    .number,
                0);
      return page
          .call("setAuthenticateCodeAndCertificate",
                {ScriptValue::ofText(kCode), ScriptValue::ofInt(1), ScriptValue::ofText(names.issuer),
                 ScriptValue::ofText(names.serial), ScriptValue::ofText(secure("a1234567!")),
                 ScriptValue::ofText(secure("moved1234!"))})
          .number;
    };
    // The element's attribute reaches the session before the first call: a path the relay does not
    // serve fails the upload.
    {
      PluginPage misdirected(Attributes{{"URLExtension", "j-sp"}});
      EXPECT_NE(upload(misdirected), 0);
    }
    PluginPage page(Attributes{{"URLExtension", "jsp"}});
    EXPECT_EQ(upload(page), 0) << page.call("getDetailErrorCode", {}).text << relay.log();
  }

  omk::test::MachineProfile receiver;
  receiver.integrity("medium");
  EXPECT_FALSE(landedOnLocalDisk(set));
  const std::string out = runScript(receiver, "OMKPCDownload " + relay.url() + "\n"
                                              "setAuthenticateCodeAndMediaID " + std::string(kCode) + " 1\n"
                                              "setAuthenticateCodeAndMediaID " + std::string(kCode) + " 1\n");
  const size_t firstEnd = out.find('\n');
  ASSERT_NE(firstEnd, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, out.find('\n', firstEnd + 1) + 1), "0\n0\n") << out << relay.log();
  EXPECT_NE(out.substr(out.find('\n', firstEnd + 1) + 1), "0\n") << "a certificate is handed out once";
  EXPECT_TRUE(landedOnLocalDisk(set));
  // It opens with the new password only.
  const std::string list = runScript(receiver, "getCertificateList 1\n");
  EXPECT_NE(list.find(names.serial), std::string::npos);
  const std::string verify = runScript(receiver, "getCertificateList 1\n"
                                                 "verifyPassword 1 \"" + names.issuer + "\" " + names.serial + " " +
                                                     secure("moved1234!") + "\n");
  EXPECT_EQ(verify.substr(verify.rfind('\n', verify.size() - 2) + 1), "0\n");
}

TEST_F(RelayFlow, UploadThroughOmmicaCallDownloadThroughThePlugin) {
  {
    auto machine = sender();
    // The first upload goes to a path the relay does not serve and changes the password on the
    // way; a new extension applies only from the next OMKPCUpload.
    const std::string certificate = " 1 \"" + names.issuer + "\" " + names.serial + " ";
    const std::string first = "setAuthenticateCodeAndCertificate " + std::string(kCode) + certificate +
                              secure("a1234567!") + " " + secure("moved1234!") + "\n";
    const std::string again = "setAuthenticateCodeAndCertificate " + std::string(kCode) + certificate +
                              secure("moved1234!") + " " + secure("moved1234!") + "\n";
    const std::string out = runScript(*machine, "URLExtension x-y\n"
                                              "OMKPCUpload " + relay.url() + "\n"
                                              "getCertificateList 1\n" +
                                              first + "URLExtension .do\n" + again +
                                              "OMKPCUpload " + relay.url() + "\n" + again);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(out.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 9u) << out;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "0");
    EXPECT_NE(lines[2].find(names.serial), std::string::npos);
    EXPECT_NE(lines[4], "0");
    EXPECT_NE(lines[6], "0");
    EXPECT_EQ(lines[7], "0");
    EXPECT_EQ(lines[8], "0") << out << relay.log();
  }

  omk::test::MachineProfile receiver;
  receiver.drive('E', "removable").integrity("high");
  PluginPage page;
  EXPECT_EQ(page.call("getMediaList", {ScriptValue::ofInt(1)}).text, "101\t\n");
  EXPECT_EQ(page.call("OMKPCDownload", {ScriptValue::ofText(relay.url())}).number, 0);
  // A wrong code first: the relay's refusal is the result, and nothing is saved.
  const auto wrong = page.call("setAuthenticateCodeAndMediaID", {ScriptValue::ofText("000000000000"), ScriptValue::ofInt(101)});
  EXPECT_NE(wrong.number, 0);
  EXPECT_EQ(page.call("getLastErrorCode", {}).number != 0, true);
  const auto download = page.call("setAuthenticateCodeAndMediaID", {ScriptValue::ofText(kCode), ScriptValue::ofDouble(101)});
  EXPECT_EQ(download.number, 0) << page.call("getDetailErrorCode", {}).text << relay.log();
  std::string host;
  ASSERT_TRUE(platform::hostPath(omk::fixture::installFolder(set, "E:\\"), host));
  EXPECT_TRUE(std::filesystem::exists(host + "/signCert.der")) << host;
}

// Below high integrity a save into a medium is elevated: both hosts start the build's omk-surrogate
// (named by OMMICA_SURROGATE, as the build tree is not the installed layout), which writes the files.
TEST_F(RelayFlow, ElevatedSavesOfBothHostsRunInTheSurrogate) {
  const std::string codes[] = {"482915730264", "913374028516"};
  {
    auto machine = sender();
    const std::string certificate = " 1 \"" + names.issuer + "\" " + names.serial + " " + secure("a1234567!") + " " +
                                    secure("a1234567!") + "\n";
    const std::string out = runScript(*machine, "OMKPCUpload " + relay.url() + "\ngetCertificateList 1\n" +
                                                    "setAuthenticateCodeAndCertificate " + codes[0] + certificate +
                                                    "setAuthenticateCodeAndCertificate " + codes[1] + certificate);
    ASSERT_TRUE(out.ends_with("\n0\n0\n")) << out << relay.log();
  }
  const auto savedOnE = [&] {
    std::string host;
    return platform::hostPath(omk::fixture::installFolder(set, "E:\\"), host) &&
           std::filesystem::exists(host + "/signPri.key");
  };
  ASSERT_EQ(setenv("OMMICA_SURROGATE", OMK_SURROGATE_PATH, 1), 0);
  {
    omk::test::MachineProfile receiver;
    receiver.drive('E', "removable").integrity("medium").elevation("accept");
    PluginPage page;
    EXPECT_EQ(page.call("getMediaList", {ScriptValue::ofInt(1)}).text, "101\t\n");
    EXPECT_EQ(page.call("OMKPCDownload", {ScriptValue::ofText(relay.url())}).number, 0);
    EXPECT_EQ(page.call("setAuthenticateCodeAndMediaID", {ScriptValue::ofText(codes[0]), ScriptValue::ofInt(101)}).number, 0)
        << relay.log();
    EXPECT_TRUE(savedOnE());
  }
  omk::test::MachineProfile receiver;
  receiver.drive('E', "removable").integrity("medium").elevation("accept");
  const std::string out = runScript(receiver, "getMediaList 1\nOMKPCDownload " + relay.url() + "\n" +
                                                  "setAuthenticateCodeAndMediaID " + codes[1] + " 101\n");
  unsetenv("OMMICA_SURROGATE");
  EXPECT_EQ(out, "101\t\n\n0\n0\n") << relay.log();
  EXPECT_TRUE(savedOnE());
}

}  // namespace
