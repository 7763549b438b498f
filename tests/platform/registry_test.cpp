// The emulated registry: keys and values as Windows keeps them, the file they live in, its error
// codes, and changes from several writers at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine_profile.h"
#include "platform/registry.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryValue;

// An unreadable file gives an empty string, which fails the full comparison below.
std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Registry, ValuesSurviveInTheFileAndNamesIgnoreCase) {
  omk::test::MachineProfile machine;
  RegistryKey key;
  bool created = false;
  ASSERT_EQ(RegistryKey::create(RegistryRoot::kLocalMachine, "SOFTWARE\\MozillaPlugins\\@brennic.example/npOMKPlugin",
                                key, &created),
            platform::kRegistryOk);
  EXPECT_TRUE(created);
  EXPECT_EQ(key.path(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\MozillaPlugins\\@brennic.example/npOMKPlugin");
  // Mixes characters the file has to escape with text it must carry through. Quote, backslash,
  // line feed, tab and the control byte are written as escapes, as the expected file below shows,
  // while the Korean text stays plain UTF-8.
  const std::string awkward = "C:\\Program \"Files\"\n\t\x01 인증서";
  EXPECT_EQ(key.setString("Path", awkward), platform::kRegistryOk);
  EXPECT_EQ(key.setString("", "default"), platform::kRegistryOk);
  EXPECT_EQ(key.setDword("Enabled", 0xDEADBEEF), platform::kRegistryOk);
  EXPECT_EQ(key.setString("path", "replaced"), platform::kRegistryOk);  // same value, other case
  EXPECT_EQ(key.setString("Path", awkward), platform::kRegistryOk);

  // Opened again by another spelling, the key reports the spelling it was created with.
  RegistryKey again;
  ASSERT_EQ(RegistryKey::open(RegistryRoot::kLocalMachine, "software\\MOZILLAPLUGINS\\@BRENNIC.example/npomkplugin",
                              again),
            platform::kRegistryOk);
  EXPECT_EQ(again.path(), key.path());
  std::vector<RegistryValue> values;
  ASSERT_EQ(again.values(values), platform::kRegistryOk);
  // Five writes leave three values, because path and Path are one. Overwriting keeps a value's
  // place, so Path still comes before the default value and Enabled.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "Path");
  EXPECT_EQ(values[0].text, awkward);
  EXPECT_EQ(values[1].name, "");
  EXPECT_EQ(values[1].text, "default");
  EXPECT_EQ(values[2].type, platform::kRegDword);
  EXPECT_EQ(values[2].number, 0xDEADBEEFu);

  RegistryKey created2;
  ASSERT_EQ(again.createSubKey("Sub", created2, &created), platform::kRegistryOk);
  EXPECT_TRUE(created);
  // Finding Sub under another case counts as opening it, so created must be reset to false, and
  // the file keeps the first spelling.
  ASSERT_EQ(again.createSubKey("SUB", created2, &created), platform::kRegistryOk);
  EXPECT_FALSE(created);

  // Comparing the whole file fixes its layout: a parent stands before its subkeys, values keep the
  // order they were set in, the default value is written as @, and a number as eight lower-case
  // hex digits. HKEY_CURRENT_USER and SOFTWARE\Classes are listed although nothing here created
  // them.
  EXPECT_EQ(readFile(machine.home() + "/registry.reg"),
            "Windows Registry Editor Version 5.00\n"
            "\n[HKEY_CURRENT_USER]\n"
            "\n[HKEY_LOCAL_MACHINE]\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes]\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\MozillaPlugins]\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\MozillaPlugins\\@brennic.example/npOMKPlugin]\n"
            "\"Path\"=\"C:\\\\Program \\\"Files\\\"\\n\\t\\x01 인증서\"\n"
            "@=\"default\"\n"
            "\"Enabled\"=dword:deadbeef\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\MozillaPlugins\\@brennic.example/npOMKPlugin\\Sub]\n");
}

TEST(Registry, ClassesRootIsTheMachinesSoftwareClasses) {
  omk::test::MachineProfile machine;
  RegistryKey clsid;
  ASSERT_EQ(RegistryKey::create(RegistryRoot::kClassesRoot, "CLSID\\{8988A0F0-8F6C-4A81-A6F3-EE4D0D058F29}", clsid),
            platform::kRegistryOk);
  ASSERT_EQ(clsid.setString("", "OMKCtrl Class"), platform::kRegistryOk);
  RegistryKey seen;
  // The classes root is no store of its own: a key made through it is found below the machine's
  // Software\Classes. The lower-case GUID also shows that case is ignored in every component of
  // the path.
  ASSERT_EQ(RegistryKey::open(RegistryRoot::kLocalMachine,
                              "Software\\Classes\\CLSID\\{8988a0f0-8f6c-4a81-a6f3-ee4d0d058f29}", seen),
            platform::kRegistryOk);
  RegistryValue v;
  ASSERT_EQ(seen.queryValue("", v), platform::kRegistryOk);
  EXPECT_EQ(v.text, "OMKCtrl Class");
  // The current user's hive is apart.
  EXPECT_EQ(RegistryKey::open(RegistryRoot::kCurrentUser, "SOFTWARE\\Classes\\CLSID", seen), platform::kRegistryNotFound);
}

TEST(Registry, ErrorCodes) {
  omk::test::MachineProfile machine;
  RegistryKey parent, child, other;
  ASSERT_EQ(RegistryKey::create(RegistryRoot::kLocalMachine, "SOFTWARE\\Uninstall\\Ommica", child),
            platform::kRegistryOk);
  ASSERT_EQ(RegistryKey::open(RegistryRoot::kLocalMachine, "SOFTWARE\\Uninstall", parent), platform::kRegistryOk);
  ASSERT_EQ(child.setString("DisplayName", "Ommica"), platform::kRegistryOk);
  RegistryKey root;
  // An empty path opens the hive itself, so the deletions below can name paths starting at
  // SOFTWARE.
  ASSERT_EQ(RegistryKey::open(RegistryRoot::kLocalMachine, "", root), platform::kRegistryOk);
  RegistryValue v;

  // The calls run while the table is being filled, from top to bottom, and the loop only compares
  // their results. The refused deletions must leave the keys in place, since parent and child are
  // used again afterwards. The last row is one character over the 255 that Windows allows in a key
  // name.
  const struct {
    const char *what;
    long got;
    long want;
  } kCases[] = {
      {"open a missing key", RegistryKey::open(RegistryRoot::kLocalMachine, "SOFTWARE\\Missing", other),
       platform::kRegistryNotFound},
      {"query a missing value", child.queryValue("UninstallString", v), platform::kRegistryNotFound},
      {"delete a missing value", child.deleteValue("UninstallString"), platform::kRegistryNotFound},
      {"delete a key with subkeys", root.deleteSubKey("SOFTWARE\\Uninstall"), platform::kRegistryAccessDenied},
      {"delete a hive", root.deleteSubKey("SOFTWARE\\Classes"), platform::kRegistryAccessDenied},
      {"delete a missing key", parent.deleteSubKey("Missing"), platform::kRegistryNotFound},
      {"empty component", RegistryKey::create(RegistryRoot::kLocalMachine, "SOFTWARE\\\\X", other),
       platform::kRegistryInvalidParameter},
      {"trailing separator", RegistryKey::create(RegistryRoot::kLocalMachine, "SOFTWARE\\X\\", other),
       platform::kRegistryInvalidParameter},
      {"control character", RegistryKey::create(RegistryRoot::kLocalMachine, "SOFTWARE\\a\nb", other),
       platform::kRegistryInvalidParameter},
      {"name too long", RegistryKey::create(RegistryRoot::kLocalMachine, std::string(256, 'k'), other),
       platform::kRegistryInvalidParameter},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }

  // A key deleted after it was opened.
  ASSERT_EQ(parent.deleteSubKey("Ommica"), platform::kRegistryOk);
  // child still refers to the removed key, so using it reports a deleted key, whereas looking the
  // path up afresh reports that nothing was found.
  EXPECT_EQ(child.setString("DisplayName", "Ommica"), platform::kRegistryKeyDeleted);
  EXPECT_EQ(child.queryValue("DisplayName", v), platform::kRegistryKeyDeleted);
  EXPECT_EQ(child.createSubKey("Below", other), platform::kRegistryKeyDeleted);
  EXPECT_EQ(RegistryKey::open(RegistryRoot::kLocalMachine, "SOFTWARE\\Uninstall\\Ommica", other),
            platform::kRegistryNotFound);

  // A registry file that cannot be read fails every operation and is not replaced.
  std::filesystem::remove(machine.home() + "/registry.reg");
  std::filesystem::create_directory(machine.home() + "/registry.reg");
  EXPECT_EQ(parent.setString("x", "y"), platform::kRegistryIoFailed);
  EXPECT_EQ(RegistryKey::open(RegistryRoot::kLocalMachine, "SOFTWARE", other), platform::kRegistryIoFailed);
  EXPECT_TRUE(std::filesystem::is_directory(machine.home() + "/registry.reg"));
}

TEST(Registry, DeleteTreeTakesEverythingBelow) {
  omk::test::MachineProfile machine;
  RegistryKey classes, key, sub;
  ASSERT_EQ(RegistryKey::open(RegistryRoot::kClassesRoot, "", classes), platform::kRegistryOk);
  // createSubKey() accepts a path and makes the levels in between. AppID ends up with two subkeys,
  // OMKActiveX.DLL and {BE1B8159}, and only the second has a key below it.
  ASSERT_EQ(classes.createSubKey("AppID\\OMKActiveX.DLL", key), platform::kRegistryOk);
  ASSERT_EQ(classes.createSubKey("AppID\\{BE1B8159}\\deeper", sub), platform::kRegistryOk);
  ASSERT_EQ(key.setString("AppID", "{BE1B8159}"), platform::kRegistryOk);
  ASSERT_EQ(classes.createSubKey("Other", sub), platform::kRegistryOk);

  // deleteSubKey() refuses a key that has subkeys; deleteTree() takes deeper along with its parent
  // and must leave the sibling alone.
  ASSERT_EQ(classes.deleteTree("AppID\\{BE1B8159}"), platform::kRegistryOk);
  std::vector<std::string> names;
  ASSERT_EQ(classes.openSubKey("AppID", key), platform::kRegistryOk);
  ASSERT_EQ(key.subKeys(names), platform::kRegistryOk);
  EXPECT_EQ(names, std::vector<std::string>{"OMKActiveX.DLL"});

  // An empty name empties the key and keeps it.
  ASSERT_EQ(key.deleteTree(""), platform::kRegistryOk);
  // names still holds OMKActiveX.DLL from the call above, so an empty result also shows that
  // subKeys() replaces the content of its output.
  ASSERT_EQ(key.subKeys(names), platform::kRegistryOk);
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(classes.subKeys(names), platform::kRegistryOk);
  EXPECT_EQ(names, (std::vector<std::string>{"AppID", "Other"}));
  // Emptying a hive keeps the classes root.
  RegistryKey machineHive;
  ASSERT_EQ(RegistryKey::open(RegistryRoot::kLocalMachine, "", machineHive), platform::kRegistryOk);
  ASSERT_EQ(machineHive.deleteTree(""), platform::kRegistryOk);
  EXPECT_EQ(RegistryKey::open(RegistryRoot::kClassesRoot, "", key), platform::kRegistryOk);
  // classes was opened before the hive was emptied. It must still answer, with AppID and Other
  // gone, instead of reporting a deleted key.
  EXPECT_EQ(classes.subKeys(names), platform::kRegistryOk);
  EXPECT_TRUE(names.empty());
}

// A file written by hand (or by an editor): line ends, the header and lines that mean nothing.
TEST(Registry, ReadsAHandWrittenFile) {
  omk::test::MachineProfile machine;
  {
    // The scope closes the stream, so the complete text is on disk before the first key is opened.
    std::ofstream out(machine.home() + "/registry.reg");
    // Only LogLevel and Quote count. The garbage line and the unterminated text are skipped
    // without harm to their neighbours. The section with an unknown root must still end the one
    // before it, or Lost would become a third value of Ommica. The carriage returns must not end
    // up in names or values.
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Ommica]\r\n"
           "\"LogLevel\"=dword:00000004\r\n"
           "garbage line\r\n"
           "\"Quote\"=\"a\\\"b\\\\c\"\r\n"
           "\"Bad\"=\"unterminated\r\n"
           "[HKEY_USERS\\Unknown]\r\n"
           "\"Lost\"=\"x\"\r\n";
  }
  RegistryKey key;
  ASSERT_EQ(RegistryKey::open(RegistryRoot::kCurrentUser, "Software\\Ommica", key), platform::kRegistryOk);
  std::vector<RegistryValue> values;
  ASSERT_EQ(key.values(values), platform::kRegistryOk);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].number, 4u);
  // Undoing the two escapes turns a\"b\\c from the file into the five characters a"b\c.
  EXPECT_EQ(values[1].text, "a\"b\\c");
}

// Writers in parallel each rewrite the whole file; the lock keeps every change.
TEST(Registry, ConcurrentWritersLoseNothing) {
  omk::test::MachineProfile machine;
  RegistryKey key;
  ASSERT_EQ(RegistryKey::create(RegistryRoot::kCurrentUser, "Software\\Ommica", key), platform::kRegistryOk);
  constexpr int kWriters = 4, kEach = 20;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop changes it while the threads run; key is shared by
    // reference, so all writers go through the same object.
    writers.emplace_back([&, w] {
      // Names and numbers differ between writers: writer 3 stores 300 to 319 under v3_0 to v3_19.
      // Results are not checked here, since a failed or lost write lowers the count below 4 * 20 =
      // 80.
      for (int i = 0; i < kEach; ++i) key.setDword("v" + std::to_string(w) + "_" + std::to_string(i), w * 100 + i);
    });
  }
  // All writers must have finished before the values are counted.
  for (std::thread &t : writers) t.join();
  std::vector<RegistryValue> values;
  ASSERT_EQ(key.values(values), platform::kRegistryOk);
  EXPECT_EQ(values.size(), static_cast<size_t>(kWriters * kEach));
  for (int w = 0; w < kWriters; ++w) {
    RegistryValue v;
    // Spot-checks the last value of each writer; v2_19, for example, must hold 219.
    ASSERT_EQ(key.queryValue("v" + std::to_string(w) + "_" + std::to_string(kEach - 1), v), platform::kRegistryOk);
    EXPECT_EQ(v.number, static_cast<uint32_t>(w * 100 + kEach - 1));
  }
}

}  // namespace
