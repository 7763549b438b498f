// A request as the agent's server hands it over, and the answer it sends back.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace agent {

struct HttpRequest {
  std::string method;  // "GET", "POST", "OPTIONS", ...
  std::string path;    // without the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool bodyTooLarge = false;  // the body was over the limit and was not kept

  // The header's value, or null when the request had none.
  const std::string *header(const std::string &lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? nullptr : &it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What a handler gives back: an answer now, or work that answers later. `later` is handed the one
// function that sends the answer; it must be called exactly once, from any thread.
struct HttpOutcome {
  using Deliver = std::function<void(HttpResponse)>;
  HttpOutcome(HttpResponse r) : now(std::move(r)) {}  // NOLINT: an answer is an outcome
  explicit HttpOutcome(std::function<void(Deliver)> work) : later(std::move(work)) {}

  HttpResponse now;
  std::function<void(Deliver)> later;
};

}  // namespace agent
