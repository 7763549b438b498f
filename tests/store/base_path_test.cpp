/*
 * Checks how getBasePath turns a Windows version, a type and a kind into the text naming the base
 * folders. Each case sets up a MachineProfile first, since the answer is drawn from that machine's
 * version, system folder and user profile. Two tests cover the text returned, the third the error
 * codes.
 */
#include <gtest/gtest.h>

#include <string>

#include "OMKErrorState.h"
#include "OMKFileSystem.h"
#include "machine_profile.h"

namespace {

TEST(BasePath, ByVersionTypeAndKind) {
  const std::string programFiles = "C:\\Program Files";
  const std::string user = "C:\\Users\\kim\\AppData\\LocalLow";
  const struct {
    const char *version;
    // Under type 101, kind 0 gives the program-files base, 1 the user base, and other values, such
    // as 7, both joined by "\t\n". Type 102 gives the bare drive whatever the kind.
    int type, kind;
    std::string expected;
  } kCases[] = {
      {"6.1", 101, 0, programFiles},
      {"6.1", 101, 1, user},
      {"6.1", 101, 2, programFiles + "\t\n" + user},
      {"6.1", 101, 7, programFiles + "\t\n" + user},
      {"6.0", 0, -1, programFiles + "\t\n" + user},
      {"5.1", 101, 0, programFiles},
      {"5.1", 101, 1, programFiles},
      {"5.1", 101, 2, programFiles + "\t\n" + programFiles},
      {"6.1", 102, 0, "C:"},
      {"6.1", 102, 1, "C:"},
      {"5.1", 102, 2, "C:"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.version) + " type " + std::to_string(c.type) + " kind " +
                 std::to_string(c.kind));
    omk::test::MachineProfile machine;
    machine.version(c.version);
    std::string base;
    EXPECT_EQ(OMKFileSystem().getBasePath(base, c.type, c.kind), 0);
    EXPECT_EQ(base, c.expected);
  }
}

TEST(BasePath, FollowsTheSystemDriveAndProfile) {
  omk::test::MachineProfile machine;
  machine.drive('D', "fixed").systemRoot("D:\\Windows").environmentUserProfile("E:\\Home\\lee");
  std::string base;
  EXPECT_EQ(OMKFileSystem().getBasePath(base, 101, 2), 0);
  EXPECT_EQ(base, "D:\\Program Files\t\nE:\\Home\\lee\\AppData\\LocalLow");
  // base still holds the two-folder text here, so the exact match below also shows that a call
  // replaces the text instead of appending.
  EXPECT_EQ(OMKFileSystem().getBasePath(base, 102, 2), 0);
  EXPECT_EQ(base, "D:");
}

TEST(BasePath, FailuresLeaveTheTextAlone) {
  const struct {
    const char *name;
    const char *systemRoot;
    // Empty leaves the machine's profile unset by the row. The others end in a lone UTF-8 lead
    // byte, or run to 3 + 300 = 303 characters.
    std::string userProfile;
    int type;
    int code;
  } kCases[] = {
      {"no system folder, NPKI", "", "", 101, 450902},
      {"no system folder, GPKI", "", "", 102, 450902},
      {"profile not valid text", "C:\\Windows", "C:\\Users\\\xc3", 101, 450003},
      {"profile too long", "C:\\Windows", "C:\\" + std::string(300, 'p'), 101, 450003},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    omk::test::MachineProfile machine;
    machine.systemRoot(c.systemRoot);
    if (!c.userProfile.empty()) machine.environmentUserProfile(c.userProfile);
    std::string base = "unchanged";
    // Kind 2 needs both bases, so a bad profile fails the call even though the system folder is
    // good, and no half result may reach base.
    EXPECT_EQ(OMKFileSystem().getBasePath(base, c.type, 2), c.code);
    EXPECT_EQ(base, "unchanged");
    EXPECT_EQ(getErrorState()->lastCode, c.code);
  }
}

}  // namespace
