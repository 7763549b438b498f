// Registry keys over the registry file: every operation finds its key again, and every change runs
// under the file lock.
#include "platform/registry.h"

#include <algorithm>
#include <span>

#include "ini.h"
#include "registry_file.h"

namespace platform {
namespace {

using detail::RegistryNode;

// Turns registry calls into lookups and edits on a tree parsed afresh from the registry file. A
// key holds no node or handle, just its component names from the hive down, so it may vanish
// between calls; that gives kRegistryKeyDeleted, while a missing child or value gives
// kRegistryNotFound. Reads take no lock and copy their result out of a temporary tree. Changes
// hand a callback to changeRegistry, which writes the file back if the callback succeeds and sets
// its changed flag.
constexpr size_t kMaxKeyName = 255;

// The classes root is a path inside the local machine hive, so a key reached through either root
// is the same node.
std::vector<std::string> rootComponents(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kClassesRoot: return {"HKEY_LOCAL_MACHINE", "SOFTWARE", "Classes"};
    case RegistryRoot::kCurrentUser: return {"HKEY_CURRENT_USER"};
    case RegistryRoot::kLocalMachine: break;
  }
  return {"HKEY_LOCAL_MACHINE"};
}

// The hives and the classes root, which are never deleted.
bool isRoot(const std::vector<std::string> &path) {
  if (path.size() == 1) return true;
  // The first component comes from rootComponents in fixed spelling, so an exact compare is
  // enough; the other two may carry the caller's case, as in "software\classes".
  return path.size() == 3 && path[0] == "HKEY_LOCAL_MACHINE" && detail::equalsNoCase(path[1], "SOFTWARE") &&
         detail::equalsNoCase(path[2], "Classes");
}

// The limit counts bytes. Control characters are refused because formatNode writes key names
// unescaped into the "[...]" line, where a line break would split it.
bool validKeyName(std::string_view name) {
  if (name.empty() || name.size() > kMaxKeyName) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Appends the components of "a\b\c"; false for an empty or control-character name.
bool splitSubKey(std::string_view subKey, std::vector<std::string> &out) {
  // An empty subKey adds nothing and succeeds, so it addresses the key itself. On failure the
  // names before the bad one stay in out, so callers pass a copy of their path.
  while (!subKey.empty()) {
    const size_t sep = subKey.find('\\');
    const std::string_view name = subKey.substr(0, sep);
    if (!validKeyName(name)) return false;
    out.emplace_back(name);
    if (sep == std::string_view::npos) break;
    subKey.remove_prefix(sep + 1);
    // Without this check a trailing separator, as in "a\", would pass as plain "a".
    if (subKey.empty()) return false;
  }
  return true;
}

RegistryNode *locate(RegistryNode &root, std::span<const std::string> components) {
  RegistryNode *node = &root;
  for (const std::string &c : components) {
    node = node->child(c);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Runs a read of the key's node.
template <typename Read>
long readKey(const std::vector<std::string> &components, Read read) {
  // This tree lives no longer than the call, so read must copy whatever it wants to keep.
  RegistryNode root;
  if (long status = detail::readRegistry(root); status != kRegistryOk) return status;
  RegistryNode *node = locate(root, components);
  return node == nullptr ? kRegistryKeyDeleted : read(*node);
}

// Runs a change of the key's node under the lock.
template <typename Change>
long changeKey(const std::vector<std::string> &components, Change change) {
  return detail::changeRegistry([&](RegistryNode &root, bool &changed) -> long {
    RegistryNode *node = locate(root, components);
    return node == nullptr ? kRegistryKeyDeleted : change(*node, changed);
  });
}

long setValue(const std::vector<std::string> &components, RegistryValue v) {
  return changeKey(components, [&](RegistryNode &node, bool &changed) -> long {
    if (RegistryValue *old = node.value(v.name)) {
      v.name = old->name;  // the spelling it was created with stays
      *old = std::move(v);
    } else {
      node.values.push_back(std::move(v));
    }
    changed = true;
    return kRegistryOk;
  });
}

// Removes the child named last in path from its parent; the key that asks must still exist.
long removeChild(const std::vector<std::string> &asking, const std::vector<std::string> &path, bool subtree) {
  return detail::changeRegistry([&](RegistryNode &root, bool &changed) -> long {
    if (locate(root, asking) == nullptr) return kRegistryKeyDeleted;
    // The callers turn away roots with isRoot first, so path has at least two components and the
    // parent is at worst a hive.
    RegistryNode *parent = locate(root, std::span(path).first(path.size() - 1));
    RegistryNode *node = parent == nullptr ? nullptr : parent->child(path.back());
    if (node == nullptr) return kRegistryNotFound;
    // Without subtree, children block the deletion but values do not.
    if (!subtree && !node->children.empty()) return kRegistryAccessDenied;
    parent->children.erase(parent->children.begin() + (node - parent->children.data()));
    changed = true;
    return kRegistryOk;
  });
}

}  // namespace

long RegistryKey::open(RegistryRoot root, std::string_view subKey, RegistryKey &out) {
  RegistryKey base;
  base.components_ = rootComponents(root);
  return base.openSubKey(subKey, out);
}

long RegistryKey::create(RegistryRoot root, std::string_view subKey, RegistryKey &out, bool *created) {
  RegistryKey base;
  base.components_ = rootComponents(root);
  return base.createSubKey(subKey, out, created);
}

long RegistryKey::openSubKey(std::string_view subKey, RegistryKey &out) const {
  std::vector<std::string> path = components_;
  if (!splitSubKey(subKey, path)) return kRegistryInvalidParameter;
  RegistryNode root;
  if (long status = detail::readRegistry(root); status != kRegistryOk) return status;
  // The loop below walks the whole path again; this check is what tells a deleted base key from a
  // missing subkey.
  if (locate(root, components_) == nullptr) return kRegistryKeyDeleted;
  RegistryNode *node = &root;
  for (std::string &c : path) {
    node = node->child(c);
    if (node == nullptr) return kRegistryNotFound;
    // Takes over the stored spelling, so path() shows the name as created and not as the caller
    // typed it.
    c = node->name;
  }
  out.components_ = std::move(path);
  return kRegistryOk;
}

long RegistryKey::createSubKey(std::string_view subKey, RegistryKey &out, bool *created) const {
  if (created != nullptr) *created = false;
  std::vector<std::string> path = components_;
  if (!splitSubKey(subKey, path)) return kRegistryInvalidParameter;
  bool added = false;
  const long status = detail::changeRegistry([&](RegistryNode &root, bool &changed) -> long {
    // A deleted base key is not brought back: creation begins below components_, which must still
    // exist.
    RegistryNode *node = locate(root, components_);
    if (node == nullptr) return kRegistryKeyDeleted;
    for (size_t i = components_.size(); i < path.size(); ++i) {
      bool one = false;
      node = &node->addChild(path[i], &one);
      path[i] = node->name;
      added = added || one;
    }
    // If the whole path already exists, the flag stays false and the file is not rewritten. For
    // "a\b" with "a" present, added turns true at "b".
    changed = added;
    return kRegistryOk;
  });
  // The callback may have set added before the write failed, so created and out are filled in
  // after this check.
  if (status != kRegistryOk) return status;
  if (created != nullptr) *created = added;
  out.components_ = std::move(path);
  return kRegistryOk;
}

long RegistryKey::setString(std::string_view name, std::string_view text) const {
  RegistryValue v;
  v.name = std::string(name);
  v.type = kRegSz;
  v.text = std::string(text);
  return setValue(components_, std::move(v));
}

long RegistryKey::setDword(std::string_view name, uint32_t number) const {
  RegistryValue v;
  v.name = std::string(name);
  v.type = kRegDword;
  v.number = number;
  return setValue(components_, std::move(v));
}

long RegistryKey::queryValue(std::string_view name, RegistryValue &out) const {
  return readKey(components_, [&](RegistryNode &node) -> long {
    const RegistryValue *v = node.value(name);
    if (v == nullptr) return kRegistryNotFound;
    out = *v;
    return kRegistryOk;
  });
}

long RegistryKey::deleteValue(std::string_view name) const {
  return changeKey(components_, [&](RegistryNode &node, bool &changed) -> long {
    const RegistryValue *v = node.value(name);
    if (v == nullptr) return kRegistryNotFound;
    node.values.erase(node.values.begin() + (v - node.values.data()));
    changed = true;
    return kRegistryOk;
  });
}

long RegistryKey::deleteSubKey(std::string_view subKey) const {
  std::vector<std::string> path = components_;
  // An empty subKey would name this key itself, which deleteTree accepts and this call does not.
  if (subKey.empty() || !splitSubKey(subKey, path)) return kRegistryInvalidParameter;
  if (isRoot(path)) return kRegistryAccessDenied;
  return removeChild(components_, path, false);
}

long RegistryKey::deleteTree(std::string_view subKey) const {
  std::vector<std::string> path = components_;
  if (!splitSubKey(subKey, path)) return kRegistryInvalidParameter;
  if (!subKey.empty() && !isRoot(path)) return removeChild(components_, path, true);
  // This key itself (or a root): emptied, kept.
  return detail::changeRegistry([&](RegistryNode &root, bool &changed) -> long {
    if (locate(root, components_) == nullptr) return kRegistryKeyDeleted;
    RegistryNode *node = locate(root, path);
    if (node == nullptr) return kRegistryNotFound;
    // Looked at before clearing, so emptying a key that is already empty does not rewrite the
    // file.
    changed = !node->values.empty() || !node->children.empty();
    node->values.clear();
    node->children.clear();
    if (isRoot(path) && path.size() == 1) {
      // Emptying a hive keeps the classes root.
      RegistryNode rebuilt = detail::emptyRegistry();
      // For the local machine this puts back an empty SOFTWARE\Classes; the current user's fresh
      // hive has no children, so nothing returns there.
      if (RegistryNode *hive = rebuilt.child(path[0])) node->children = hive->children;
    }
    return kRegistryOk;
  });
}

long RegistryKey::subKeys(std::vector<std::string> &names) const {
  return readKey(components_, [&](RegistryNode &node) -> long {
    // Cleared inside the callback, so a failed read leaves the caller's list alone.
    names.clear();
    for (const RegistryNode &c : node.children) names.push_back(c.name);
    return kRegistryOk;
  });
}

long RegistryKey::values(std::vector<RegistryValue> &out) const {
  return readKey(components_, [&](RegistryNode &node) -> long {
    out = node.values;
    return kRegistryOk;
  });
}

// Built from the stored components without reading the file, so it also answers for a deleted key.
// A key opened through the classes root shows its HKEY_LOCAL_MACHINE path.
std::string RegistryKey::path() const {
  std::string p;
  for (const std::string &c : components_) {
    if (!p.empty()) p += '\\';
    p += c;
  }
  return p;
}

}  // namespace platform
