// The emulated registry: one text file, registry.reg in the profile folder, holding
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER; HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
// Values are REG_SZ or REG_DWORD. Every change rewrites the file atomically under a file lock, so
// processes that change it at once never lose each other's changes. Key and value names compare
// without regard to ASCII case and keep the spelling they were created with; "\" separates keys
// ("/" is an ordinary character of a key name). The empty value name is the key's default value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryRoot { kClassesRoot, kCurrentUser, kLocalMachine };

// The Windows error codes the registry functions return.
enum RegistryStatus : long {
  kRegistryOk = 0,                 // ERROR_SUCCESS
  kRegistryNotFound = 2,           // ERROR_FILE_NOT_FOUND: no such key or value
  kRegistryAccessDenied = 5,       // ERROR_ACCESS_DENIED: deleting a key that has subkeys
  kRegistryInvalidParameter = 87,  // ERROR_INVALID_PARAMETER: an empty or control-character name
  kRegistryIoFailed = 1016,        // ERROR_REGISTRY_IO_FAILED: the file cannot be read or written
  kRegistryKeyDeleted = 1018,      // ERROR_KEY_DELETED: the opened key was deleted meanwhile
};

enum RegistryType : uint32_t { kRegSz = 1, kRegDword = 4 };

struct RegistryValue {
  std::string name;
  uint32_t type = kRegSz;
  std::string text;     // kRegSz
  uint32_t number = 0;  // kRegDword
};

// An open key (HKEY). It names the key; each operation finds it again in the file.
class RegistryKey {
 public:
  RegistryKey() = default;

  // RegOpenKeyEx: the key must exist. An empty subKey opens the root itself.
  static long open(RegistryRoot root, std::string_view subKey, RegistryKey &out);
  // RegCreateKeyEx: opens the key, creating it and any missing parents; *created tells which.
  static long create(RegistryRoot root, std::string_view subKey, RegistryKey &out, bool *created = nullptr);
  // The same below this key.
  long openSubKey(std::string_view subKey, RegistryKey &out) const;
  long createSubKey(std::string_view subKey, RegistryKey &out, bool *created = nullptr) const;

  // RegSetValueEx with REG_SZ / REG_DWORD; replaces a value of the same name of any type.
  long setString(std::string_view name, std::string_view text) const;
  long setDword(std::string_view name, uint32_t number) const;
  // RegQueryValueEx.
  long queryValue(std::string_view name, RegistryValue &out) const;
  // RegDeleteValue.
  long deleteValue(std::string_view name) const;
  // RegDeleteKey: a subkey without subkeys of its own (kRegistryAccessDenied otherwise).
  long deleteSubKey(std::string_view subKey) const;
  // RegDeleteTree: the subkey with everything below it; an empty subKey empties this key (its
  // values and subkeys) and keeps it.
  long deleteTree(std::string_view subKey) const;
  // RegEnumKeyEx / RegEnumValue over the whole key: subkeys in ascending order without regard to
  // ASCII case; values in the registry's order (on the emulated machine, the order they were first
  // set).
  long subKeys(std::vector<std::string> &names) const;
  long values(std::vector<RegistryValue> &out) const;

  // The key's path from its hive, "HKEY_LOCAL_MACHINE\SOFTWARE\Classes\...", as opened.
  std::string path() const;

 private:
  std::vector<std::string> components_;  // hive name first
};

}  // namespace platform
