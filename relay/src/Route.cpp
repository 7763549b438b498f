/*
 * Maps a request path to a route by exact, case-sensitive comparison. The health path is accepted
 * with or without the base path; the certificate and service paths need it.
 */
#include "Route.h"

#include <cctype>

#include "OMKRelayProtocol.h"

namespace omk::relay {
namespace {

// name itself, or name "." followed by letters and digits.
bool namesPath(std::string_view path, std::string_view name) {
  if (path.substr(0, name.size()) != name) return false;
  const std::string_view rest = path.substr(name.size());
  if (rest.empty()) return true;
  // For a name "/a", the paths "/a" and "/a.x1" match, while "/a.", "/ab" and "/a.x.y" do not.
  if (rest.size() < 2 || rest[0] != '.') return false;
  for (char c : rest.substr(1))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

Route routeOf(std::string_view path, std::string_view basePath) {
  if (path == "/healthz") return Route::Health;
  if (path.substr(0, basePath.size()) != basePath) return Route::None;
  path.remove_prefix(basePath.size());
  // Reached for the health path below a non-empty base path.
  if (path == "/healthz") return Route::Health;
  if (namesPath(path, omk::wire::kServerCertificatePath)) return Route::Certificate;
  if (namesPath(path, omk::wire::kServicePath)) return Route::Service;
  return Route::None;
}

}  // namespace omk::relay
