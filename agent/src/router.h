// The agent's answers to every request: the page, ommica.js, page sessions and method calls, with
// each refusal decided before the core is reached.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "access_policy.h"
#include "http_types.h"
#include "sessions.h"
#include "web_assets.h"

namespace agent {

// The header a page sends its session token in.
inline constexpr const char *kTokenHeader = "x-ommica-token";

class Router {
 public:
  using Log = std::function<void(const std::string &)>;
  Router(const AccessPolicy &policy, SessionTable &sessions, Log log);

  HttpResponse handle(HttpRequest &request);

 private:
  HttpResponse refuse(int status, const std::string &reason, const HttpRequest &request);
  HttpResponse preflight(const HttpRequest &request, const std::string &origin);
  HttpResponse openSession(const std::string &origin);
  HttpResponse closeSession(const HttpRequest &request, const std::string &origin);
  HttpResponse call(HttpRequest &request, const std::string &origin);

  const AccessPolicy &policy_;
  SessionTable &sessions_;
  Log log_;
};

}  // namespace agent
