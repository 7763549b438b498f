// Page sessions: a token drawn for one origin, and the method set (one set of host objects) that
// the page behind it drives, with the queue its calls run on.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "method_set.h"
#include "serial_queue.h"

namespace agent {

// Kept alive by the table and by each call still queued or running, so a session closed or evicted
// in the middle of a call ends only after it.
struct PageSession {
  PageSession(std::unique_ptr<MethodSet> m, WorkerPool &pool) : methods(std::move(m)), calls(pool) {}
  std::unique_ptr<MethodSet> methods;
  SerialQueue calls;
};

class SessionTable {
 public:
  // At most maxPerOrigin sessions of one origin live at once; opening one more closes that origin's
  // session used longest ago, so no page can push out another origin's sessions.
  // Calls run on `workers` threads.
  SessionTable(MethodSetFactory factory, size_t maxPerOrigin, size_t workers = 4);
  ~SessionTable();

  // A new session for origin: its token (64 hexadecimal digits from the system generator), or ""
  // when no random bytes or no method set could be had.
  std::string open(const std::string &origin);
  // The session whose token this is, when it was opened for this same origin.
  std::shared_ptr<PageSession> find(std::string_view token, std::string_view origin);
  // Ends the session (its host objects are destroyed once its last call ends); false when none
  // matched.
  bool close(std::string_view token, std::string_view origin);

  size_t size() const { return sessions_.size(); }

 private:
  struct Entry {
    std::string token;
    std::string origin;
    std::shared_ptr<PageSession> session;
  };
  std::list<Entry>::iterator lookup(std::string_view token, std::string_view origin);

  MethodSetFactory factory_;
  size_t maxPerOrigin_;
  WorkerPool pool_;
  std::list<Entry> sessions_;  // most recently used first
};

}  // namespace agent
