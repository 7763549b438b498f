// Page sessions: a token drawn for one origin, and the method set (one set of host objects) that
// the page behind it drives.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <string>
#include <string_view>

#include "method_set.h"

namespace agent {

class SessionTable {
 public:
  // At most maxSessions live at once; opening one more closes the one used longest ago.
  SessionTable(MethodSetFactory factory, size_t maxSessions);
  ~SessionTable();

  // A new session for origin: its token (64 hexadecimal digits from the system generator), or ""
  // when no random bytes or no method set could be had.
  std::string open(const std::string &origin);
  // The method set of the session whose token this is, when it was opened for this same origin.
  MethodSet *find(std::string_view token, std::string_view origin);
  // Ends the session (its host objects are destroyed); false when none matched.
  bool close(std::string_view token, std::string_view origin);

  size_t size() const { return sessions_.size(); }

 private:
  struct Session {
    std::string token;
    std::string origin;
    std::unique_ptr<MethodSet> methods;
  };
  std::list<Session>::iterator lookup(std::string_view token, std::string_view origin);

  MethodSetFactory factory_;
  size_t maxSessions_;
  std::list<Session> sessions_;  // most recently used first
};

}  // namespace agent
