/*
 * Checks how the default configuration gets from the installation folder into the user's private
 * folder, and which code comes back when a step fails. The fixture links the Windows installation
 * path to the build's dist folder, so the files copied are the ones really shipped. Results are
 * read through the host path of the private folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "OMKConfig.h"
#include "OMKDefaultConfiguration.h"
#include "OMKErrorState.h"
#include "machine_profile.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

const char *const kInstallFolder = "C:\\Program Files\\Brennic\\Ommica";
const char *const kPrivate = "C:\\Users\\kim\\AppData\\LocalLow\\Brennic\\.brennic";

std::string contentOf(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A 6.1 machine whose installation folder is the build tree's distribution folder.
class DefaultConfigurationTest : public testing::Test {
 protected:
  // Needs OMK_BINARY_DIR in the environment and a built dist folder. A failed ASSERT here keeps
  // the test body from running.
  void SetUp() override {
    const char *build = std::getenv("OMK_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    dist = std::string(build) + "/dist";
    ASSERT_TRUE(fs::exists(dist + "/config/ommica.cfg")) << dist;
    machine.link(kInstallFolder, dist);
    ASSERT_TRUE(platform::hostPath(kPrivate, privateHost));
  }

  omk::test::MachineProfile machine;
  std::string dist;
  std::string privateHost;
};

TEST_F(DefaultConfigurationTest, InstallsIntoAFreshProfile) {
  // A null folder counts as success and must not even create the private folder.
  EXPECT_EQ(installDefaultConfiguration(nullptr), 0);
  EXPECT_FALSE(fs::exists(privateHost));

  EXPECT_EQ(installDefaultConfiguration(kInstallFolder), 0);
  EXPECT_EQ(contentOf(privateHost + "/config/ommica.cfg"), contentOf(dist + "/config/ommica.cfg"));
  // The shipped file turns error logging on (for the processes that read it from now on).
  EXPECT_EQ(parseConfigLogLevel(contentOf(privateHost + "/config/ommica.cfg")), 1);
}

TEST_F(DefaultConfigurationTest, KeepsTheUsersFile) {
  fs::create_directories(privateHost + "/config");
  std::ofstream(privateHost + "/config/ommica.cfg") << "LogLevel=3\n";
  EXPECT_EQ(installDefaultConfiguration(kInstallFolder), 0);
  // The shipped file has level 1, so a 3 here proves that it was not copied over the user's.
  EXPECT_EQ(contentOf(privateHost + "/config/ommica.cfg"), "LogLevel=3\n");
}

TEST_F(DefaultConfigurationTest, RestoresAMissingFile) {
  fs::create_directories(privateHost + "/config");
  std::ofstream(privateHost + "/config/notes.txt") << "mine";
  EXPECT_EQ(installDefaultConfiguration(kInstallFolder), 0);
  EXPECT_EQ(contentOf(privateHost + "/config/ommica.cfg"), contentOf(dist + "/config/ommica.cfg"));
  EXPECT_EQ(contentOf(privateHost + "/config/notes.txt"), "mine");
}

// Before Windows 6 the private folder is the installation folder itself: its configuration is
// copied onto itself, which must leave every file as it was.
TEST(DefaultConfiguration, InstallationFolderAsPrivateFolderKeepsItsFiles) {
  // Works without the fixture, so the policy table is written below the machine's own C: folder
  // and not into the build's dist folder.
  omk::test::MachineProfile machine;
  machine.version("5.1");
  const std::string config = machine.hostFolder('C') + "/Program Files/Brennic/Ommica/config";
  fs::create_directories(config);
  std::ofstream(config + "/policy.tbl") << "policy table";
  EXPECT_EQ(installDefaultConfiguration(kInstallFolder), 0);
  EXPECT_EQ(contentOf(config + "/policy.tbl"), "policy table");
}

TEST_F(DefaultConfigurationTest, ReportsTheFailingStep) {
  // The same code OMKFileSystem::copy gives for a source that does not exist.
  EXPECT_EQ(installDefaultConfiguration("C:\\Program Files\\Nowhere"), 450904);
  EXPECT_TRUE(fs::is_directory(privateHost));  // made before the copy was tried

  // With version 5.1 and no system root the private folder cannot be worked out, so this fails
  // before any copying.
  machine.systemRoot("").version("5.1");
  getErrorState()->lastCode = 0;
  EXPECT_EQ(installDefaultConfiguration(kInstallFolder), 450902);
}

}  // namespace
