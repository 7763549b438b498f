#include "router.h"

#include <memory>

#include "VortaAcIO.h"
#include "dispatch.h"
#include "platform/network_deadline.h"

namespace agent {

namespace {

HttpResponse json(int status, const Json &body) {
  HttpResponse r;
  r.status = status;
  r.contentType = "application/json";
  r.body = writeJson(body);
  return r;
}

// A method name as the log may show it: names come from pages, so only plain short ones are written.
std::string printableName(const Json *name) {
  if (!name || name->type() != Json::Type::String) return "(no name)";
  const std::string &s = name->string();
  bool plain = !s.empty() && s.size() <= 64;
  for (char c : s) plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  return plain ? s : "(a name not shown)";
}

void allowOrigin(HttpResponse &r, const std::string &origin) {
  r.headers.emplace_back("Access-Control-Allow-Origin", origin);
  r.headers.emplace_back("Vary", "Origin");
}

}  // namespace

Router::Router(const AccessPolicy &policy, SessionTable &sessions, Log log, std::chrono::milliseconds callDeadline)
    : policy_(policy), sessions_(sessions), log_(std::move(log)), callDeadline_(callDeadline) {}

HttpResponse Router::refuse(int status, const std::string &reason, const HttpRequest &request) {
  // Refusals carry no CORS headers, so a page of another origin learns nothing from them.
  if (log_) {
    const std::string *origin = request.header("origin");
    log_("refused " + request.method + " " + request.path + " from " + (origin ? *origin : "no origin") +
         ": " + reason);
  }
  HttpResponse r;
  r.status = status;
  r.body = reason + "\n";
  return r;
}

// A page of an allowed origin may read this one refusal, so ommica.js can open a new session (after
// an agent restart, or when its session made room for newer ones) knowing no call ran. It tells
// nothing of other sessions: a stale token, a made-up one and another origin's all read the same.
HttpResponse Router::noSession(const std::string &reason, const HttpRequest &request, const std::string &origin) {
  if (log_) log_("refused " + request.method + " " + request.path + " from " + origin + ": " + reason);
  HttpResponse r = json(403, Json(Json::Object{{"error", "no session of this origin"}, {"session", false}}));
  allowOrigin(r, origin);
  return r;
}

HttpOutcome Router::handle(HttpRequest &request) {
  const std::string *host = request.header("host");
  if (!host || !policy_.hostAllowed(*host)) return refuse(421, "the Host is not this agent's address", request);

  const std::string *origin = request.header("origin");
  if (origin && !policy_.originAllowed(*origin)) return refuse(403, "the origin is not allowed", request);
  if (request.bodyTooLarge) return refuse(413, "the body is over its limit", request);

  if (request.method == "GET" || request.method == "HEAD") {
    const WebAsset *asset = findWebAsset(request.path);
    if (!asset) return refuse(404, "no such page", request);
    HttpResponse r;
    r.contentType = std::string(asset->contentType);
    r.body = std::string(asset->content);
    r.headers.emplace_back("Cache-Control", "no-cache");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // The page may be framed by no one: clicks on it drive certificates.
    r.headers.emplace_back("X-Frame-Options", "DENY");
    r.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
    if (origin) allowOrigin(r, *origin);
    return r;
  }
  if (!origin) return refuse(403, "the request names no origin", request);
  if (request.method == "OPTIONS") return preflight(request, *origin);
  if (request.method != "POST") return refuse(405, "only GET, OPTIONS and POST are answered", request);
  if (request.path == "/session") return openSession(*origin);
  if (request.path == "/session/close") return closeSession(request, *origin);
  if (request.path == "/call") return call(request, *origin);
  return refuse(404, "no such page", request);
}

HttpResponse Router::preflight(const HttpRequest &request, const std::string &origin) {
  HttpResponse r;
  r.status = 204;
  allowOrigin(r, origin);
  r.headers.emplace_back("Access-Control-Allow-Methods", "POST");
  r.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, X-Ommica-Token");
  r.headers.emplace_back("Access-Control-Max-Age", "600");
  // Chromium asks before a public page may reach a loopback address.
  const std::string *pna = request.header("access-control-request-private-network");
  if (pna && *pna == "true") r.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
  return r;
}

HttpResponse Router::openSession(const std::string &origin) {
  std::string token = sessions_.open(origin);
  if (token.empty()) return json(500, Json(Json::Object{{"error", "no session could be opened"}}));
  HttpResponse r = json(200, Json(Json::Object{{"token", token}}));
  VLT_Memory_Wipe(token.data(), token.size());
  allowOrigin(r, origin);
  return r;
}

HttpResponse Router::closeSession(const HttpRequest &request, const std::string &origin) {
  const std::string *token = request.header(kTokenHeader);
  if (!token || !sessions_.close(*token, origin)) return noSession("no session of this origin", request, origin);
  HttpResponse r = json(200, Json(Json::Object{{"result", Json()}}));
  allowOrigin(r, origin);
  return r;
}

HttpOutcome Router::call(HttpRequest &request, const std::string &origin) {
  const std::string *token = request.header(kTokenHeader);
  if (!token) return noSession("the call carries no session token", request, origin);
  std::shared_ptr<PageSession> session = sessions_.find(*token, origin);
  if (!session) return noSession("no session of this origin", request, origin);

  auto parsed = parseJson(request.body);
  VLT_Memory_Wipe(request.body.data(), request.body.size());
  if (!parsed || parsed->type() != Json::Type::Object) {
    HttpResponse r = json(400, Json(Json::Object{{"error", "the body is not a JSON object"}}));
    allowOrigin(r, origin);
    return r;
  }
  if (log_) log_("call " + printableName(parsed->find("method")) + " from " + origin);
  // A password try of a certificate with a run of wrong answers waits its turn in the queue.
  std::optional<std::string> passwordTry = passwordTryOf(*parsed);
  return HttpOutcome([session, request = std::make_shared<Json>(std::move(*parsed)), passwordTry,
                      throttle = throttle_, origin,
                      deadline = callDeadline_](HttpOutcome::Deliver deliver) {
    session->calls.post([=]() -> std::optional<PasswordThrottle::Clock::time_point> {
      if (passwordTry) {
        if (auto until = throttle->admit(*passwordTry, PasswordThrottle::Clock::now())) return until;
      }
      HttpResponse r;
      try {
        platform::NetworkDeadline bound(deadline);
        CallAnswer answer = dispatchCall(*session->methods, *request);
        if (passwordTry) throttle->record(*passwordTry, passwordOutcomeOf(answer), PasswordThrottle::Clock::now());
        r = json(answer.httpStatus, answer.body);
      } catch (...) {
        if (passwordTry) throttle->record(*passwordTry, PasswordThrottle::Outcome::kOther, PasswordThrottle::Clock::now());
        r = json(500, Json(Json::Object{{"error", "the call could not be run"}}));
      }
      request->wipe();
      allowOrigin(r, origin);
      deliver(std::move(r));
      return std::nullopt;
    });
  });
}

}  // namespace agent
