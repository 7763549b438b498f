// The registry file: a tree of keys and values, its text form, and the locked read-change-write
// cycle every change goes through.
//
// Text form (the registry editor's export form):
//   [HKEY_LOCAL_MACHINE\SOFTWARE\MozillaPlugins\@brennic.example/npOMKPlugin]
//   @="default value"
//   "Path"="C:\\Program Files\\..."
//   "Enabled"=dword:00000001
// Strings escape "\" and '"' with a backslash, and line breaks, tabs and other control characters
// as \n, \r, \t and \xHH. Every key is written, also one without values, so empty keys stay.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform::detail {

struct RegistryNode {
  std::string name;
  std::vector<RegistryValue> values;   // in the order first set
  std::vector<RegistryNode> children;  // ascending without regard to ASCII case

  RegistryNode *child(std::string_view childName);
  // The child of that name, added in its sorted place when missing.
  RegistryNode &addChild(std::string_view childName, bool *added = nullptr);
  RegistryValue *value(std::string_view valueName);
};

// The two hives, "HKEY_LOCAL_MACHINE" and "HKEY_CURRENT_USER", are children of the root; they and
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes (the classes root) are always present.
RegistryNode emptyRegistry();

// Lines that are neither a key, a value nor a blank line are reported in bad (line numbers) and
// otherwise skipped.
RegistryNode parseRegistry(std::string_view text, std::vector<int> &bad);
std::string formatRegistry(const RegistryNode &root);

// The current registry (an absent file is an empty one).
long readRegistry(RegistryNode &out);
// Under the file lock: reads the registry, runs change on it and, when change returns kRegistryOk
// and sets its flag, writes the result atomically. The result of change is returned.
long changeRegistry(const std::function<long(RegistryNode &, bool &changed)> &change);

}  // namespace platform::detail
