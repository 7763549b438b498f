// The registry through Reg*W. A RegistryKey names its key; each operation opens it again, as the
// emulated registry finds it again in its file.
#include "platform/registry.h"

#include <algorithm>

#include "wide.h"

namespace platform {
namespace {

// The hive names serve as the first component of a key's path: path() shows them, and apiPath
// compares against the current-user one to choose the hive handle.
constexpr const char *kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr const char *kCurrentUser = "HKEY_CURRENT_USER";

// The classes root is spelled out as the machine-wide SOFTWARE\Classes key, not as
// HKEY_CLASSES_ROOT. Writes therefore go to the machine's classes, and classes registered for one
// user are not merged in.
std::vector<std::string> rootComponents(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kCurrentUser: return {kCurrentUser};
    case RegistryRoot::kLocalMachine: return {kLocalMachine};
    case RegistryRoot::kClassesRoot: break;
  }
  return {kLocalMachine, "SOFTWARE", "Classes"};
}

// Appends to what out already holds and drops empty parts, so "A\\B\" adds just "A" and "B". When
// no separator is left, end becomes the size and the next start lies one past it, which ends the
// loop.
bool splitSubKey(std::string_view subKey, std::vector<std::string> &out) {
  size_t start = 0;
  while (start <= subKey.size()) {
    const size_t end = std::min(subKey.find('\\', start), subKey.size());
    if (end > start) out.emplace_back(subKey.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// The hive and the rest of the path, as the API takes them.
bool apiPath(const std::vector<std::string> &components, HKEY &hive, std::wstring &path) {
  if (components.empty()) return false;
  hive = components[0] == kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  std::string joined;
  // Component 0 is the hive and is passed as a handle, so joining starts at 1. A key that is only
  // a hive gives an empty path, which opens the hive itself.
  for (size_t i = 1; i < components.size(); ++i) {
    if (i > 1) joined += '\\';
    joined += components[i];
  }
  return detail::toWide(joined, path);
}

// An opened key, closed on destruction.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_ != nullptr) ::RegCloseKey(h_);
  }
  Key(const Key &) = delete;
  Key &operator=(const Key &) = delete;
  // Meant for one open per Key: a second one would overwrite the handle without closing the first.
  HKEY *out() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// Opens the key a RegistryKey names; a key that was there when it was opened and is gone now was
// deleted meanwhile.
long openNamed(const std::vector<std::string> &components, REGSAM access, Key &key) {
  HKEY hive = nullptr;
  std::wstring path;
  if (!apiPath(components, hive, path)) return kRegistryInvalidParameter;
  const long status = ::RegOpenKeyExW(hive, path.c_str(), 0, access, key.out());
  // Only "not found" is translated; other failures, such as denied access, reach the caller as
  // Windows reports them.
  return status == ERROR_FILE_NOT_FOUND ? kRegistryKeyDeleted : status;
}

// Extends its own copy of the parent's components with subKey, then opens or creates that key once
// to prove it can be had. The handle closes on return; what lasts is the list in named, which the
// calling member stores in out. Because the components come by value, out may be the very key the
// call was made on.
long openOrCreate(std::vector<std::string> components, std::string_view subKey, bool create, RegistryKey &out,
                  std::vector<std::string> &named, bool *created) {
  splitSubKey(subKey, components);
  HKEY hive = nullptr;
  std::wstring path;
  if (!apiPath(components, hive, path)) return kRegistryInvalidParameter;
  Key key;
  long status;
  if (create) {
    DWORD disposition = 0;
    status = ::RegCreateKeyExW(hive, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                               key.out(), &disposition);
    // The flag is written only on success; after a failure the caller's variable keeps its old
    // value.
    if (status == ERROR_SUCCESS && created != nullptr) *created = disposition == REG_CREATED_NEW_KEY;
  } else {
    status = ::RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, key.out());
  }
  // On failure neither out nor named is touched, so a key the caller already held stays usable.
  if (status == ERROR_SUCCESS) {
    out = RegistryKey();
    named = std::move(components);
  }
  return status;
}

bool wideName(std::string_view name, std::wstring &out) { return detail::toWide(name, out); }

}  // namespace

long RegistryKey::open(RegistryRoot root, std::string_view subKey, RegistryKey &out) {
  std::vector<std::string> named;
  const long status = openOrCreate(rootComponents(root), subKey, false, out, named, nullptr);
  if (status == ERROR_SUCCESS) out.components_ = std::move(named);
  return status;
}

long RegistryKey::create(RegistryRoot root, std::string_view subKey, RegistryKey &out, bool *created) {
  std::vector<std::string> named;
  const long status = openOrCreate(rootComponents(root), subKey, true, out, named, created);
  if (status == ERROR_SUCCESS) out.components_ = std::move(named);
  return status;
}

long RegistryKey::openSubKey(std::string_view subKey, RegistryKey &out) const {
  std::vector<std::string> named;
  const long status = openOrCreate(components_, subKey, false, out, named, nullptr);
  if (status == ERROR_SUCCESS) out.components_ = std::move(named);
  return status;
}

// The whole path is handed to RegCreateKeyExW, which also creates missing keys in between; created
// speaks of the last one.
long RegistryKey::createSubKey(std::string_view subKey, RegistryKey &out, bool *created) const {
  std::vector<std::string> named;
  const long status = openOrCreate(components_, subKey, true, out, named, created);
  if (status == ERROR_SUCCESS) out.components_ = std::move(named);
  return status;
}

long RegistryKey::setString(std::string_view name, std::string_view text) const {
  std::wstring n, value;
  if (!wideName(name, n) || !detail::toWide(text, value)) return kRegistryInvalidParameter;
  Key key;
  if (const long status = openNamed(components_, KEY_SET_VALUE, key); status != ERROR_SUCCESS) return status;
  // The size is in bytes and must include the terminator: "abc" is stored as (3 + 1) * 2 = 8
  // bytes.
  return ::RegSetValueExW(key.get(), n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

long RegistryKey::setDword(std::string_view name, uint32_t number) const {
  std::wstring n;
  if (!wideName(name, n)) return kRegistryInvalidParameter;
  Key key;
  if (const long status = openNamed(components_, KEY_SET_VALUE, key); status != ERROR_SUCCESS) return status;
  const DWORD value = number;
  return ::RegSetValueExW(key.get(), n.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
}

namespace {

// A value's data as the interface carries it: texts in the code page, numbers as they are.
long readValue(HKEY key, const std::wstring &name, RegistryValue &out) {
  // Asks for the size first, then for the data. If the value grows between the two calls, the
  // second fails and its status is returned.
  DWORD type = 0, size = 0;
  long status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (status != ERROR_SUCCESS) return status;
  // Registry texts may be stored without a terminator. The extra zeroed character is not offered
  // to the API, since size stays as it was, so the text is followed by a zero in either case.
  std::vector<BYTE> data(size + sizeof(wchar_t));
  status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
  if (status != ERROR_SUCCESS) return status;
  out.type = type;
  // Other types, and a REG_DWORD of unexpected size, keep their type but come back with empty text
  // and number 0.
  out.text.clear();
  out.number = 0;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    const auto *text = reinterpret_cast<const wchar_t *>(data.data());
    if (!detail::fromWide(detail::bufferText(text, size / sizeof(wchar_t)), out.text)) return kRegistryIoFailed;
    // An expandable text is reported as a plain one, with its %NAME% parts left as stored.
    out.type = kRegSz;
  } else if (type == REG_DWORD && size == sizeof(DWORD)) {
    DWORD number = 0;
    std::copy(data.begin(), data.begin() + sizeof number, reinterpret_cast<BYTE *>(&number));
    out.number = number;
  }
  return ERROR_SUCCESS;
}

}  // namespace

long RegistryKey::queryValue(std::string_view name, RegistryValue &out) const {
  std::wstring n;
  if (!wideName(name, n)) return kRegistryInvalidParameter;
  Key key;
  if (const long status = openNamed(components_, KEY_QUERY_VALUE, key); status != ERROR_SUCCESS) return status;
  // The value is built aside so that out changes only when the read succeeded. It carries the name
  // as the caller spelled it, which may differ in case from the stored one.
  RegistryValue value;
  const long status = readValue(key.get(), n, value);
  if (status != ERROR_SUCCESS) return status;
  value.name = std::string(name);
  out = std::move(value);
  return ERROR_SUCCESS;
}

long RegistryKey::deleteValue(std::string_view name) const {
  std::wstring n;
  if (!wideName(name, n)) return kRegistryInvalidParameter;
  Key key;
  if (const long status = openNamed(components_, KEY_SET_VALUE, key); status != ERROR_SUCCESS) return status;
  // A missing value returns the plain Windows status; the "key deleted" answer comes only from
  // openNamed, when the key itself is gone.
  return ::RegDeleteValueW(key.get(), n.c_str());
}

long RegistryKey::deleteSubKey(std::string_view subKey) const {
  std::wstring n;
  // An empty name would mean this key itself, not one below it.
  if (subKey.empty() || !wideName(subKey, n)) return kRegistryInvalidParameter;
  Key key;
  if (const long status = openNamed(components_, KEY_READ | KEY_WRITE, key); status != ERROR_SUCCESS) return status;
  // Windows refuses a key that has subkeys with access denied, which is this interface's answer.
  return ::RegDeleteKeyW(key.get(), n.c_str());
}

long RegistryKey::deleteTree(std::string_view subKey) const {
  std::wstring n;
  if (!wideName(subKey, n)) return kRegistryInvalidParameter;
  Key key;
  if (const long status = openNamed(components_, KEY_ALL_ACCESS, key); status != ERROR_SUCCESS) return status;
  // With a name, that subkey goes along with everything under it. With null, this key is emptied
  // of its subkeys and values but stays in place.
  return ::RegDeleteTreeW(key.get(), subKey.empty() ? nullptr : n.c_str());
}

long RegistryKey::subKeys(std::vector<std::string> &names) const {
  Key key;
  if (const long status = openNamed(components_, KEY_READ, key); status != ERROR_SUCCESS) return status;
  std::vector<std::string> found;
  for (DWORD i = 0;; ++i) {
    // Key names are limited to 255 characters, so 256 leaves room for the terminator.
    wchar_t name[256] = {};
    // Has to be reset on each pass: the call takes the buffer size in it and replaces it with the
    // length of the name found.
    DWORD length = 256;
    const long status = ::RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    std::string narrow;
    if (!detail::fromWide(std::wstring_view(name, length), narrow)) return kRegistryIoFailed;
    found.push_back(std::move(narrow));
  }
  // The API promises no order, so the names are sorted without regard to case. names is replaced
  // only once the whole list has been read.
  std::sort(found.begin(), found.end(), detail::lessNoCase);
  names = std::move(found);
  return ERROR_SUCCESS;
}

long RegistryKey::values(std::vector<RegistryValue> &out) const {
  Key key;
  if (const long status = openNamed(components_, KEY_READ, key); status != ERROR_SUCCESS) return status;
  std::vector<RegistryValue> found;
  for (DWORD i = 0;; ++i) {
    // Value names may run to 16383 characters, far longer than key names; with the terminator this
    // takes 32 KB of stack.
    wchar_t name[16384] = {};
    DWORD length = 16384;
    const long status = ::RegEnumValueW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    const std::wstring wide(name, length);
    RegistryValue value;
    // One value that cannot be read, for instance because it was deleted since it was listed,
    // fails the whole call and leaves out untouched.
    if (readValue(key.get(), wide, value) != ERROR_SUCCESS || !detail::fromWide(wide, value.name)) {
      return kRegistryIoFailed;
    }
    found.push_back(std::move(value));
  }
  out = std::move(found);
  return ERROR_SUCCESS;
}

// Gives for example HKEY_LOCAL_MACHINE\SOFTWARE\Classes; a key that was never opened gives an
// empty string.
std::string RegistryKey::path() const {
  std::string joined;
  for (const std::string &c : components_) {
    if (!joined.empty()) joined += '\\';
    joined += c;
  }
  return joined;
}

}  // namespace platform
