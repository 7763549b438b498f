/*
 * Creates and deletes the registry key under HKEY_LOCAL_MACHINE that lists the product for
 * uninstalling. Writing and removing build the same key path from the parent key and the product
 * name, and both hold their open keys in a small owner class that closes them on every return.
 */
#include "UninstallEntry.h"

#include <windows.h>

#include "Product.h"

namespace omk::setup {

namespace {

// Copying is disabled because two owners would close the same handle twice.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey &) = delete;
  RegistryKey &operator=(const RegistryKey &) = delete;
  HKEY *out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::string entryKey() { return std::string(kUninstallKeyParent) + "\\" + kProductName; }

bool setString(HKEY key, const char *name, const std::string &value) {
  // The size counts the terminating null, as REG_SZ data requires: "abc" is stored as 4 bytes.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

bool writeUninstallEntry(const std::string &installFolder) {
  RegistryKey key;
  const std::string path = entryKey();
  // Creation is tried after opening fails, so an existing entry is reused and its two values
  // overwritten.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, key.out()) != ERROR_SUCCESS &&
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      key.out(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The program's path is quoted: unquoted, a path with blanks lets "C:\Program.exe" run in its place
  // and splits the path into arguments.
  const std::string command = "\"" + installFolder + "\\" + kProgramName + "\" -ui";
  return setString(key.get(), "DisplayName", kProductName) && setString(key.get(), "UninstallString", command);
}

void removeUninstallEntry() {
  {
    // The block closes the entry's own handle before RegDeleteKeyA, since a deleted key lingers
    // until its last handle is closed.
    RegistryKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, entryKey().c_str(), 0, KEY_ALL_ACCESS, key.out()) != ERROR_SUCCESS) return;
    RegDeleteValueA(key.get(), "DisplayName");
    RegDeleteValueA(key.get(), "UninstallString");
  }
  RegistryKey parent;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKeyParent, 0, KEY_ALL_ACCESS, parent.out()) != ERROR_SUCCESS) return;
  // RegDeleteKeyA refuses a key that has subkeys, so such an entry would stay, without its two
  // values.
  RegDeleteKeyA(parent.get(), kProductName);
}

}  // namespace omk::setup
