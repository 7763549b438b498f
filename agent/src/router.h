// The agent's answers to every request: the page, ommica.js, page sessions and method calls, with
// each refusal decided before the core is reached.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "access_policy.h"
#include "http_types.h"
#include "password_throttle.h"
#include "sessions.h"
#include "web_assets.h"

namespace agent {

// The header a page sends its session token in.
inline constexpr const char *kTokenHeader = "x-ommica-token";

class Router {
 public:
  using Log = std::function<void(const std::string &)>;
  // A method call that waits on the network longer than callDeadline in all gives up there, as on
  // a time-out.
  Router(const AccessPolicy &policy, SessionTable &sessions, Log log,
         std::chrono::milliseconds callDeadline = std::chrono::seconds(60));

  // Every answer but a method call's is given at once; a call runs on its session's queue.
  HttpOutcome handle(HttpRequest &request);

 private:
  HttpResponse refuse(int status, const std::string &reason, const HttpRequest &request);
  HttpResponse noSession(const std::string &reason, const HttpRequest &request, const std::string &origin);
  HttpResponse preflight(const HttpRequest &request, const std::string &origin);
  HttpResponse openSession(const std::string &origin);
  HttpResponse closeSession(const HttpRequest &request, const std::string &origin);
  HttpOutcome call(HttpRequest &request, const std::string &origin);

  const AccessPolicy &policy_;
  SessionTable &sessions_;
  Log log_;
  std::chrono::milliseconds callDeadline_;
  // Shared with the calls still queued, which may outlive the router.
  std::shared_ptr<PasswordThrottle> throttle_ = std::make_shared<PasswordThrottle>();
};

}  // namespace agent
