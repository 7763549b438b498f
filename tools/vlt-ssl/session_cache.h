// A server's session cache in memory, keyed by session ID. Master secrets are wiped when dropped.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace vltssl {

using Bytes = std::vector<unsigned char>;

// Declaring the copy operations and the destructor leaves no implicit moves, so even a moved
// session is copied and each copy wipes its own master.
struct CachedSession {
  unsigned char version[2] = {};
  unsigned char suite[2] = {};
  unsigned char compression = 0;
  int peerKind = 0;
  Bytes peerCertificate;
  Bytes master;
  unsigned char attribute = 0;

  CachedSession() = default;
  CachedSession(const CachedSession &) = default;
  CachedSession &operator=(const CachedSession &) = default;
  ~CachedSession();
};

class SessionCache {
 public:
  void store(const Bytes &id, const CachedSession &session) { sessions_[key(id)] = session; }
  // Null for an unknown ID. The pointer refers to the cache's own entry: storing other IDs leaves
  // it valid, storing the same ID changes what it shows.
  const CachedSession *find(const Bytes &id) const {
    auto it = sessions_.find(key(id));
    return it == sessions_.end() ? nullptr : &it->second;
  }
  size_t size() const { return sessions_.size(); }

 private:
  static std::string key(const Bytes &id) { return std::string(id.begin(), id.end()); }
  std::map<std::string, CachedSession> sessions_;
};

}  // namespace vltssl
