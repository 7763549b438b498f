/*
 * Checks which private folder privatePathOf gives for a Windows version, system folder and user
 * profile, and which code is recorded when it gives none. Every case sets up its own
 * MachineProfile before asking. Version 5.1 takes the drive from the system folder, while 6.0 and
 * 6.1 go below the user profile.
 */
#include <gtest/gtest.h>

#include <string>

#include "OMKErrorState.h"
#include "OMKPrivatePath.h"
#include "machine_profile.h"

namespace {

// The private folder, or "" when it cannot be had (its code recorded).
std::string privatePath() {
  std::string path;
  return privatePathOf(path) == 0 ? path : "";
}

TEST(PrivatePath, FollowsTheVersionAndTheSystemFolder) {
  // The inputs are chosen to pull apart: 5.1 with a profile on E: still answers on C:, the system
  // drive, while 6.1 with the same two folders answers on E:.
  const struct {
    const char *version;
    const char *systemRoot;
    const char *userProfile;  // null: the profile's default
    const char *expected;
    bool vista;
  } kCases[] = {
      {"5.1", "D:\\Windows", nullptr, "D:\\Program Files\\Brennic\\Ommica", false},
      {"5.1", "C:\\Windows", "E:\\Home\\lee", "C:\\Program Files\\Brennic\\Ommica", false},
      {"6.0", "D:\\Windows", nullptr, "D:\\Users\\kim\\AppData\\LocalLow\\Brennic\\.brennic", true},
      {"6.1", "C:\\Windows", "E:\\Home\\lee", "E:\\Home\\lee\\AppData\\LocalLow\\Brennic\\.brennic", true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.systemRoot);
    omk::test::MachineProfile machine;
    machine.version(c.version).systemRoot(c.systemRoot);
    if (c.userProfile != nullptr) machine.environmentUserProfile(c.userProfile);
    EXPECT_EQ(isVistaOrLater(), c.vista);
    EXPECT_EQ(privatePath(), c.expected);
    // Success must leave no code behind.
    EXPECT_EQ(getErrorState()->lastCode, 0);
  }
}

TEST(PrivatePath, FailsWithItsCode) {
  const struct {
    const char *name;
    const char *version;
    const char *systemRoot;
    // Empty leaves the machine's default profile in place.
    std::string userProfile;
    int code;
  } kCases[] = {
      {"no system folder", "5.1", "", "", 450902},
      {"profile of 260 characters", "6.1", "C:\\Windows", "C:\\" + std::string(257, 'u'), 450003},
      {"profile not valid text", "6.1", "C:\\Windows", "C:\\Users\\\xff\xfe", 450003},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    omk::test::MachineProfile machine;
    machine.version(c.version).systemRoot(c.systemRoot);
    if (!c.userProfile.empty()) machine.environmentUserProfile(c.userProfile);
    // Cleared so that a code left by the case before cannot satisfy this one.
    getErrorState()->lastCode = 0;
    EXPECT_EQ(privatePath(), "");
    EXPECT_EQ(getErrorState()->lastCode, c.code);
  }
}

TEST(PrivatePath, ProfileOf259CharactersIsKept) {
  omk::test::MachineProfile machine;
  // 3 + 256 = 259 characters, the longest profile accepted; the table above shows that 260 fails
  // with 450003.
  const std::string profile = "C:\\" + std::string(256, 'u');
  machine.environmentUserProfile(profile);
  EXPECT_EQ(privatePath(), profile + "\\AppData\\LocalLow\\Brennic\\.brennic");
}

}  // namespace
