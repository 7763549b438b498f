/*
 * Checks which drives are offered as media and how the certificate store numbers, lists and looks
 * them up. Each test first arranges drives on a profile and then asks for a list. The store comes
 * from getInstance(), and its media table changes with a getMediaList call, not at the moment a
 * drive is added.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "OMKCertificateDB.h"
#include "OMKErrorState.h"
#include "OMKFileSystem.h"
#include "machine_profile.h"

namespace {

std::vector<std::string> usbList() {
  std::vector<std::string> roots;
  EXPECT_EQ(OMKFileSystem().getUSBList(roots), 0);
  return roots;
}

TEST(USBList, KeepsDrivesThatMayHoldCertificates) {
  omk::test::MachineProfile machine;
  machine.drive('D', "ramdisk")
      .drive('E', "removable")
      .slot('F')  // card reader without a card
      .drive('G', "remote")
      .drive('H', "cdrom")
      .slot('I', "cdrom")
      .drive('J', "fixed")
      .drive('K', "unknown");
  // The RAM disk, the unknown type and both empty slots are left out, as is C:, the system drive.
  // A fixed disk other than the system drive stays in.
  EXPECT_EQ(usbList(), (std::vector<std::string>{"E:\\", "G:\\", "H:\\", "J:\\"}));

  machine.drive('F', "removable");  // the card goes in
  EXPECT_EQ(usbList(), (std::vector<std::string>{"E:\\", "F:\\", "G:\\", "H:\\", "J:\\"}));
}

TEST(USBList, LeavesOutTheSystemDrive) {
  omk::test::MachineProfile machine;
  EXPECT_EQ(usbList(), std::vector<std::string>{});

  // With Windows on D:, the exclusion moves along: D: disappears and C: is listed, though the
  // drives themselves are of the same kinds as before.
  machine.drive('D', "fixed").systemRoot("D:\\Windows");
  EXPECT_EQ(usbList(), std::vector<std::string>{"C:\\"});
}

std::string mediaList(int type) {
  char *text = nullptr;
  EXPECT_EQ(OMKCertificateDB::getInstance()->getMediaList(type, &text), 0);
  EXPECT_NE(text, nullptr);
  // The text is copied before it is freed. ASSERT macros cannot be used in a function that returns
  // a value, so a null text is caught here instead.
  std::string copy = text != nullptr ? text : "<null>";
  std::free(text);
  return copy;
}

TEST(MediaList, EntriesByType) {
  omk::test::MachineProfile machine;
  EXPECT_EQ(mediaList(0), "");  // no media: still an allocated text

  machine.drive('G', "cdrom").drive('E', "removable");
  // G is added before E, yet codes follow the drive letters: E is 101 and G is 102. Type 0 puts
  // the root before the tab, type 1 the code, and the other types tried put nothing there, but
  // each medium still gets its line.
  const struct {
    int type;
    const char *expected;
  } kCases[] = {
      {0, "E:\\\t\nG:\\\t\n"},
      {1, "101\t\n102\t\n"},
      {2, "\t\n\t\n"},
      {-1, "\t\n\t\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(mediaList(c.type), c.expected);
  }
  EXPECT_EQ(OMKCertificateDB::getInstance()->mediaTable().size(), 2u);
  std::string root;
  EXPECT_TRUE(OMKCertificateDB::getInstance()->mediaRoot(102, root));
  EXPECT_EQ(root, "G:\\");
  EXPECT_FALSE(OMKCertificateDB::getInstance()->mediaRoot(103, root));
  // Asking for the absent code 103 returned false without recording an error.
  EXPECT_EQ(getErrorState()->lastCode, 0);
}

TEST(MediaList, IsRebuiltOnEveryRequest) {
  omk::test::MachineProfile machine;
  machine.drive('F', "removable");
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  EXPECT_EQ(store, OMKCertificateDB::getInstance());
  EXPECT_EQ(mediaList(0), "F:\\\t\n");

  // A stick plugged in before F takes the first code; F moves to 102.
  machine.drive('E', "removable");
  EXPECT_EQ(store->mediaTable().at(101), "F:\\");  // as last built
  EXPECT_EQ(mediaList(1), "101\t\n102\t\n");
  EXPECT_EQ(store->mediaTable().at(102), "F:\\");

  machine.removeDrive('E').removeDrive('F');
  EXPECT_EQ(mediaList(0), "");
  EXPECT_TRUE(store->mediaTable().empty());
}

TEST(MediaCode, ClassesByHundreds) {
  // The cases agree with an integer division by 100 that truncates toward zero: -99 and 99 give 0
  // and are local, 100 to 199 give 1 and are removable, while -100 gives -1 and is neither.
  const struct {
    int code;
    bool local, removable;
  } kCases[] = {
      {0, true, false},    {99, true, false},  {-99, true, false}, {100, false, true},
      {101, false, true},  {199, false, true}, {200, false, false}, {-100, false, false},
      {-101, false, false}, {1000, false, false},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(OMKCertificateDB::isLocalMedia(c.code), c.local);
    EXPECT_EQ(OMKCertificateDB::isRemovableMedia(c.code), c.removable);
  }
}

}  // namespace
