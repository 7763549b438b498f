// The registrar's rules on scripts of the test's own, below a key of HKEY_CURRENT_USER.
#include <gtest/gtest.h>

#include <string>

#include "Registrar.h"
#include "com_test_support.h"

namespace {

using namespace omkax_test;

// Runs registration scripts against a key of its own below HKCU\Software and reads the registry
// back to see what applyRegistryScript wrote, removed or refused. The key's name carries the
// process id, and it is deleted before and after each test, so no run sees another's leftovers.
// Tests write just the inner part of a script: script() wraps it and key() gives the registry path
// of the same place, both from root_. The last argument of applyRegistryScript chooses registering
// (true) or unregistering (false).
class Registrar : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = L"Software\\OmmicaRegistrarTest" + std::to_wstring(::GetCurrentProcessId());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
  }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str()); }
  // The script with its outermost key below the test's own.
  std::string script(const std::string &body) const {
    // substr(9) drops the nine characters of "Software\", since the script opens that key itself.
    // NoRemove on both outer keys keeps unregistering from removing them along with the body.
    return "HKCU { NoRemove Software { NoRemove '" + utf8(root_.substr(9)) + "' { " + body + " } } }";
  }
  std::wstring key(const std::wstring &below) const { return root_ + L"\\" + below; }
  std::wstring root_;
};

TEST_F(Registrar, AppliesValuesInOrderWithReplacements) {
  const omkax::Replacements replacements = {{"MODULE", "C:\\it's\\OMKActiveX.dll"}, {"APPID", "{A}"}};
  // A doubled quote stands for one quote inside a text, while the lone quote that %MODULE% brings
  // in must not end it.
  ASSERT_EQ(omkax::applyRegistryScript(script("Key = s 'It''s %MODULE%' { val Twice = s '%APPID%' "
                                              "val Twice = s 'second' val Number = d '4294967295' "
                                              "val Percent = s '100%%' {8988A0F0-0000} = s '' }"),
                                       replacements, true),
            S_OK);
  EXPECT_EQ(stringValue(HKEY_CURRENT_USER, key(L"Key"), L""), L"It's C:\\it's\\OMKActiveX.dll");
  EXPECT_EQ(stringValue(HKEY_CURRENT_USER, key(L"Key"), L"Twice"), L"second");
  // 4294967295 is the largest DWORD, so the number has to be read as unsigned.
  EXPECT_EQ(dwordValue(HKEY_CURRENT_USER, key(L"Key"), L"Number"), 0xFFFFFFFFu);
  EXPECT_EQ(stringValue(HKEY_CURRENT_USER, key(L"Key"), L"Percent"), L"100%");
  // The braces here belong to an unquoted key name and must not be taken for the start of a block.
  EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, key(L"Key\\{8988A0F0-0000}")));
}

TEST_F(Registrar, UnregisteringKeepsNoRemoveKeysAndWhatOthersStillHold) {
  const std::string body = "NoRemove Kept { val Named = s 'x' Plain { val V = s 'y' } } "
                           "Shared { val Mine = s 'z' } ForceRemove Forced { Inner = s 'w' }";
  ASSERT_EQ(omkax::applyRegistryScript(script(body), {}, true), S_OK);
  // What another component wrote below the shared key and the ForceRemove key.
  HKEY other = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key(L"Shared\\Other").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &other, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(other);
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key(L"Forced\\Other").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &other, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(other);

  ASSERT_EQ(omkax::applyRegistryScript(script(body), {}, false), S_OK);
  EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, key(L"Kept")));
  // NoRemove protects the key alone: its value and its plain subkey still go.
  EXPECT_FALSE(stringValue(HKEY_CURRENT_USER, key(L"Kept"), L"Named").has_value());
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key(L"Kept\\Plain")));
  // A key without a modifier loses its own value but stays while a foreign subkey is left;
  // ForceRemove takes the whole tree, foreign subkey included.
  EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, key(L"Shared\\Other")));
  EXPECT_FALSE(stringValue(HKEY_CURRENT_USER, key(L"Shared"), L"Mine").has_value());
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key(L"Forced")));
  // Removing again finds nothing to remove, which is no failure.
  EXPECT_EQ(omkax::applyRegistryScript(script(body), {}, false), S_OK);
}

TEST_F(Registrar, RefusesAScriptItCannotReadAndWritesNothing) {
  const std::string broken[] = {
      "Key = s 'unclosed",
      "Key { val V = s 'x'",
      "Key = q 'x'",
      "Key = d 'ten'",
      "Key = d '4294967296'",
      "Key = s '%UNKNOWN%'",
      "Key { val V = 'x' }",
      "= s 'x'",
  };
  for (const std::string &body : broken) {
    SCOPED_TRACE(body);
    // First is valid and precedes the broken part, so its absence shows that nothing is written
    // before the whole script has been read.
    EXPECT_EQ(omkax::applyRegistryScript(script("First = s 'ok' " + body), {}, true), E_INVALIDARG);
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key(L"First")));
  }
  EXPECT_EQ(omkax::applyRegistryScript("HKXX { Key }", {}, true), E_INVALIDARG);
  EXPECT_EQ(omkax::applyRegistryScript("HKCU { val AtTheRoot = s 'x' }", {}, true), E_INVALIDARG);
}

}  // namespace
