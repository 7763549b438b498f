/*
 * Reads a registry script into trees of keys and values, then creates or removes them in the
 * Windows registry. The whole script is parsed before the registry is touched, so a syntax error
 * changes nothing. Parsing is by recursive descent over a single cursor, with %name% replacements
 * made as each token is cut. The same trees serve both directions: one walk writes a key before
 * what lies under it, the other removes the contents before the key. An error that stops a walk
 * does not undo the steps already taken.
 */
#include "Registrar.h"

#include <optional>

#include "platform/registry.h"

namespace omkax {
namespace {

using platform::RegistryKey;

// One node of the tree, either a key or a named value. A value always has data and no body; a key
// may have data, which is its default value, and further entries in its body.
struct Entry {
  // A plain key is removed on unregistering if no subkeys are left in it. NoRemove keeps the key
  // and cleans only inside it. ForceRemove deletes the whole tree, both on unregistering and
  // before the key is created anew.
  enum Flag { kPlain, kNoRemove, kForceRemove } flag = kPlain;
  bool isValue = false;
  std::string name;
  std::optional<std::pair<char, std::string>> data;  // 's' or 'd', and the text
  std::vector<Entry> body;
};

struct Root {
  platform::RegistryRoot root;
  std::vector<Entry> body;
};

// Splits the script into tokens and reads them as the grammar above.
class Parser {
 public:
  // Only a view of the text and a reference to the replacements are kept, so both must outlive the
  // parser.
  Parser(std::string_view text, const Replacements &replacements) : text_(text), replacements_(replacements) {}

  bool parse(std::vector<Root> &roots) {
    std::string word;
    while (next(word)) {
      Root root;
      if (!rootOf(word, root.root) || !expect("{") || !parseBody(root.body, false)) return false;
      roots.push_back(std::move(root));
    }
    // The loop ends at the end of the text and also at a malformed token, since next returns false
    // for both. Only ok_ tells them apart.
    return ok_;
  }

 private:
  // The next token: "{", "}", "=", a quoted text (quotes removed, replacements made) or a bare word.
  bool next(std::string &out) {
    // Lets callers tell punctuation and keywords from quoted text: a quoted '}' is a name and a
    // bare one closes a body.
    quoted_ = false;
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    // A brace stands alone; "{8988...}" is a name.
    const bool alone = pos_ + 1 >= text_.size() || static_cast<unsigned char>(text_[pos_ + 1]) <= ' ';
    // An equals sign needs no spaces around it, so a=b gives three tokens. A brace counts as
    // punctuation only before white space or the end of the text.
    if (((c == '{' || c == '}') && alone) || c == '=') {
      out.assign(1, c);
      ++pos_;
      return true;
    }
    std::string raw;
    if (c == '\'') {
      quoted_ = true;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) return fail();
        if (text_[pos_] == '\'') {
          // Two quotes in a row stand for one inside quoted text: 'it''s' gives it's.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            raw += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        raw += text_[pos_++];
      }
    } else {
      while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ' && text_[pos_] != '=') {
        raw += text_[pos_++];
      }
    }
    // Replacements are made after the token is cut, so a path with spaces or quotes in it stays
    // one token.
    return replace(raw, out) || fail();
  }

  // %name% becomes the replacement's text and %% a single percent sign, so 100%% gives 100%. An
  // unknown name or a percent sign without a partner is an error.
  bool replace(const std::string &raw, std::string &out) const {
    out.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        out += raw[i];
        continue;
      }
      const size_t end = raw.find('%', i + 1);
      if (end == std::string::npos) return false;
      const std::string_view name(raw.data() + i + 1, end - i - 1);
      if (name.empty()) {
        out += '%';
      } else {
        const std::string *value = nullptr;
        for (const auto &[key, text] : replacements_) {
          if (key == name) value = &text;
        }
        if (value == nullptr) return false;
        out += *value;
      }
      // Moves to the closing percent sign; the loop's own step then goes past it. Inserted text is
      // not scanned again.
      i = end;
    }
    return true;
  }

  bool expect(std::string_view token) {
    std::string word;
    return (next(word) && !quoted_ && word == token) || fail();
  }

  static bool rootOf(const std::string &word, platform::RegistryRoot &out) {
    if (word == "HKCR" || word == "HKEY_CLASSES_ROOT") {
      out = platform::RegistryRoot::kClassesRoot;
    } else if (word == "HKCU" || word == "HKEY_CURRENT_USER") {
      out = platform::RegistryRoot::kCurrentUser;
    } else if (word == "HKLM" || word == "HKEY_LOCAL_MACHINE") {
      out = platform::RegistryRoot::kLocalMachine;
    } else {
      return false;
    }
    return true;
  }

  // "= s|d 'data'" after a name.
  bool parseData(Entry &entry) {
    std::string type, data;
    // The type must be a bare s or d and the data must be quoted, numbers included: d '1' is
    // accepted and d 1 is not.
    if (!next(type) || quoted_ || (type != "s" && type != "d") || !next(data) || !quoted_) return fail();
    if (type == "d" && !isNumber(data)) return fail();
    entry.data.emplace(type[0], std::move(data));
    return true;
  }

  static bool isNumber(const std::string &text) {
    if (text.empty()) return false;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
    }
    // Decimal digits only, and the value must fit in a DWORD: 4294967295 passes and 4294967296
    // does not.
    return std::stoull(text) <= 0xFFFFFFFFull;
  }

  // Entries up to the closing brace; `inKey` allows values.
  bool parseBody(std::vector<Entry> &body, bool inKey) {
    std::string word;
    while (next(word)) {
      if (!quoted_ && word == "}") return true;
      Entry entry;
      // Only the bare word starts a value; a quoted 'val' is the name of a key. Directly under a
      // root inKey is false, so a value there is an error.
      if (!quoted_ && word == "val") {
        if (!inKey || !next(entry.name) || !expect("=") || !parseData(entry)) return fail();
        entry.isValue = true;
        body.push_back(std::move(entry));
        continue;
      }
      if (!quoted_ && (word == "NoRemove" || word == "ForceRemove")) {
        entry.flag = word == "NoRemove" ? Entry::kNoRemove : Entry::kForceRemove;
        if (!next(word)) return fail();
      }
      if (!quoted_ && (word == "{" || word == "}" || word == "=")) return fail();
      entry.name = word;
      // What follows the name: its default value, its body, or the next entry.
      const size_t mark = pos_;
      std::string after;
      if (next(after) && !quoted_ && after == "=") {
        if (!parseData(entry)) return false;
      } else {
        // The token belongs to something else, so the cursor goes back and it is read again, as
        // the start of the body or as the next entry.
        pos_ = mark;
      }
      // A second mark, because the body is optional after a default value as well as after a bare
      // name.
      const size_t bodyMark = pos_;
      if (next(after) && !quoted_ && after == "{") {
        if (!parseBody(entry.body, true)) return false;
      } else {
        pos_ = bodyMark;
      }
      body.push_back(std::move(entry));
    }
    return fail();  // no closing brace
  }

  // Once set, the error stays: a failure met while looking ahead still makes parse return false,
  // even though the cursor was moved back.
  bool fail() {
    ok_ = false;
    return false;
  }

  std::string_view text_;
  const Replacements &replacements_;
  size_t pos_ = 0;
  bool quoted_ = false;
  bool ok_ = true;
};

HRESULT resultOf(long status) { return status == platform::kRegistryOk ? S_OK : HRESULT_FROM_WIN32(status); }

HRESULT setValue(const RegistryKey &key, const std::string &name, const std::pair<char, std::string> &data) {
  // The parser has already checked that the text is a number that fits, so neither the conversion
  // nor the cast loses anything.
  if (data.first == 'd') return resultOf(key.setDword(name, static_cast<uint32_t>(std::stoull(data.second))));
  return resultOf(key.setString(name, data.second));
}

HRESULT registerBody(const RegistryKey &parent, const std::vector<Entry> &body) {
  for (const Entry &entry : body) {
    if (entry.isValue) {
      if (HRESULT hr = setValue(parent, entry.name, *entry.data); FAILED(hr)) return hr;
      continue;
    }
    if (entry.flag == Entry::kForceRemove) {
      const long status = parent.deleteTree(entry.name);
      // On a first registration there is nothing to delete yet, so a missing key is no error.
      if (status != platform::kRegistryOk && status != platform::kRegistryNotFound) return resultOf(status);
    }
    RegistryKey key;
    if (HRESULT hr = resultOf(parent.createSubKey(entry.name, key)); FAILED(hr)) return hr;
    if (entry.data) {
      if (HRESULT hr = setValue(key, "", *entry.data); FAILED(hr)) return hr;
    }
    if (HRESULT hr = registerBody(key, entry.body); FAILED(hr)) return hr;
  }
  return S_OK;
}

// Values and keys that are already gone do not count as errors, so unregistering can be repeated
// after a partial run.
HRESULT unregisterBody(const RegistryKey &parent, const std::vector<Entry> &body) {
  for (const Entry &entry : body) {
    if (entry.isValue) {
      const long status = parent.deleteValue(entry.name);
      if (status != platform::kRegistryOk && status != platform::kRegistryNotFound) return resultOf(status);
      continue;
    }
    if (entry.flag == Entry::kForceRemove) {
      const long status = parent.deleteTree(entry.name);
      if (status != platform::kRegistryOk && status != platform::kRegistryNotFound) return resultOf(status);
      continue;
    }
    RegistryKey key;
    // A key that cannot be opened is skipped along with everything under it.
    if (parent.openSubKey(entry.name, key) != platform::kRegistryOk) continue;
    if (HRESULT hr = unregisterBody(key, entry.body); FAILED(hr)) return hr;
    if (entry.flag == Entry::kNoRemove) continue;
    std::vector<std::string> subKeys;
    // The body was cleaned first, so subkeys still present came from elsewhere or were marked
    // NoRemove, and their parent must stay. If the list cannot be read, the key is kept too.
    if (key.subKeys(subKeys) == platform::kRegistryOk && subKeys.empty()) {
      if (HRESULT hr = resultOf(parent.deleteSubKey(entry.name)); FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT applyRegistryScript(std::string_view script, const Replacements &replacements, bool registering) {
  std::vector<Root> roots;
  try {
    if (!Parser(script, replacements).parse(roots)) return E_INVALIDARG;
    for (const Root &root : roots) {
      RegistryKey key;
      if (HRESULT hr = resultOf(RegistryKey::open(root.root, "", key)); FAILED(hr)) return hr;
      // Roots are handled in the order of the script, and the first failure ends the run.
      if (HRESULT hr = registering ? registerBody(key, root.body) : unregisterBody(key, root.body); FAILED(hr)) {
        return hr;
      }
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace omkax
