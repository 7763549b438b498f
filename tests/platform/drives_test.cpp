/*
 * Checks how drive letters are mapped to host folders, first through a configured machine profile
 * and then directly on a drive table. The profile test compares type, medium and letter mask for
 * drives, empty slots and malformed roots. The mount test fills part of a table by hand and lets
 * addMounts() place the remaining folders, so the expected letters depend on which entries were
 * taken beforehand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "machine.h"
#include "machine_profile.h"
#include "platform/drives.h"

namespace fs = std::filesystem;

namespace {

TEST(DrivesTest, TypesMaskAndMedia) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable")
      .slot('F')
      .drive('G', "remote")
      .drive('H', "cdrom")
      .slot('I', "cdrom")
      .drive('R', "ramdisk")
      .drive('U', "unknown")
      .drive('K', "fixed");
  fs::remove(machine.hostFolder('K'));  // configured, but its folder is gone

  // Type and medium are separate answers: an empty slot such as F keeps its type but has no
  // medium, and so does K with its folder gone. Roots match in either letter case, with either
  // slash or none, while a path below the root counts as no root.
  const struct {
    const char *root;
    int type;
    bool medium;
  } rows[] = {
      {"C:\\", platform::kDriveFixed, true},      {"E:\\", platform::kDriveRemovable, true},
      {"e:/", platform::kDriveRemovable, true},   {"E:", platform::kDriveRemovable, true},
      {"F:\\", platform::kDriveRemovable, false}, {"G:\\", platform::kDriveRemote, true},
      {"H:\\", platform::kDriveCdrom, true},      {"I:\\", platform::kDriveCdrom, false},
      {"R:\\", platform::kDriveRamdisk, true},    {"U:\\", platform::kDriveUnknown, true},
      {"K:\\", platform::kDriveFixed, false},     {"Z:\\", platform::kDriveNoRootDir, false},
      {"E:\\x", platform::kDriveNoRootDir, false}, {"", platform::kDriveNoRootDir, false},
      {"1:\\", platform::kDriveNoRootDir, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.root);
    EXPECT_EQ(platform::driveType(row.root), row.type);
    EXPECT_EQ(platform::volumeInformation(row.root), row.medium);
  }
  uint32_t expected = 0;
  for (char letter : std::string("CEFGHIRUK")) expected |= 1u << (letter - 'A');
  EXPECT_EQ(platform::logicalDrives(), expected);
}

TEST(DrivesTest, MountsTakeTheNextFreeLetters) {
  omk::test::MachineProfile machine;
  const std::string media = machine.makeFolder("media/kim");
  const std::string run = machine.makeFolder("run/media/kim");
  // Created out of order, with a hidden folder, and a plain file added below; neither of those two
  // may receive a letter.
  for (const char *name : {"usb2", "usb1", ".hidden"}) fs::create_directories(media + "/" + name);
  fs::create_directories(run + "/card");
  std::ofstream(media + "/not-a-folder").put('x');

  platform::detail::DriveTable drives;
  drives[2] = {true, platform::kDriveFixed, machine.hostFolder('C')};
  drives[3] = {true, platform::kDriveCdrom, ""};                    // D taken by a slot
  drives[5] = {true, platform::kDriveRemovable, media + "/usb2"};  // F already names usb2
  // Traced through: D is taken, so usb1 gets E; usb2 keeps F and is not mapped twice; card gets G.
  // The absent folder adds nothing, which leaves H and later letters free.
  platform::detail::addMounts({media, run, machine.home() + "/absent"}, drives);

  EXPECT_EQ(drives[4].folder, media + "/usb1");
  EXPECT_EQ(drives[4].type, platform::kDriveRemovable);
  EXPECT_EQ(drives[5].folder, media + "/usb2");
  EXPECT_EQ(drives[6].folder, run + "/card");
  EXPECT_EQ(drives[6].type, platform::kDriveRemovable);
  for (size_t i = 7; i < drives.size(); ++i) EXPECT_FALSE(drives[i].mapped) << char('A' + i);
}

}  // namespace
