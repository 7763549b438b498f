#include "http_server.h"

#include <microhttpd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "VortaAcIO.h"
#include "platform/loopback.h"
#include "platform/sockets.h"

namespace agent {

namespace {

// How often the accepting thread looks for requests past their deadline.
constexpr int kSweepMilliseconds = 200;
// A refused connection stays open this long after its 403, so the peer reads the answer before the
// close resets the connection.
constexpr auto kRefusedLinger = std::chrono::seconds(1);

const char kForbiddenBody[] = "this agent answers only its own user\n";

// What one request gathers while its body arrives, and the answer deferred work left for it.
struct Exchange {
  HttpRequest request;
  std::optional<HttpResponse> answer;
};

std::string lower(const char *s) {
  std::string out(s ? s : "");
  for (auto &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int socketOf(MHD_Connection *connection) {
  const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info ? info->connect_fd : -1;
}

MHD_Result collectHeader(void *cls, MHD_ValueKind, const char *key, const char *value) {
  auto *request = static_cast<HttpRequest *>(cls);
  // A repeated header keeps its first value; Host and Origin are single-valued.
  request->headers.emplace(lower(key), value ? value : "");
  return MHD_YES;
}

MHD_Result send(MHD_Connection *connection, const HttpResponse &answer) {
  MHD_Response *response =
      MHD_create_response_from_buffer(answer.body.size(), const_cast<char *>(answer.body.data()),
                                      MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
  for (const auto &[name, value] : answer.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  MHD_Result ok = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return ok;
}

// The whole request is in: answer it now, or suspend the connection until deferred work answers.
MHD_Result answer(HttpServer &server, MHD_Connection *connection, Exchange &exchange) {
  server.requestArrived(socketOf(connection));
  HttpOutcome outcome = server.handle(exchange.request);
  if (!outcome.later) return send(connection, outcome.now);
  server.deferredBegins();
  MHD_suspend_connection(connection);
  outcome.later([&server, connection, &exchange](HttpResponse response) {
    exchange.answer = std::move(response);
    MHD_resume_connection(connection);
    server.deferredEnds();
  });
  return MHD_YES;
}

MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                     const char *, const char *uploadData, size_t *uploadSize, void **context) {
  auto *server = static_cast<HttpServer *>(cls);
  auto *exchange = static_cast<Exchange *>(*context);
  if (!exchange) {
    exchange = new Exchange();
    *context = exchange;
    exchange->request.method = method ? method : "";
    exchange->request.path = url ? url : "";
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &exchange->request);
    // A declared length over the limit is refused before any of the body is read.
    if (const std::string *length = exchange->request.header("content-length")) {
      char *end = nullptr;
      unsigned long long n = std::strtoull(length->c_str(), &end, 10);
      if (end == length->c_str() || *end != '\0' || n > server->bodyLimit()) {
        exchange->request.bodyTooLarge = true;
      }
    }
    // Refused before its body is read (no "100 Continue" is sent for it).
    if (exchange->request.bodyTooLarge) return answer(*server, connection, *exchange);
    return MHD_YES;
  }
  if (exchange->answer) return send(connection, *exchange->answer);
  if (*uploadSize != 0) {
    if (!exchange->request.bodyTooLarge) {
      if (exchange->request.body.size() + *uploadSize > server->bodyLimit()) {
        exchange->request.bodyTooLarge = true;
        VLT_Memory_Wipe(exchange->request.body.data(), exchange->request.body.size());
        exchange->request.body.clear();
      } else {
        exchange->request.body.append(uploadData, *uploadSize);
      }
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  return answer(*server, connection, *exchange);
}

void onCompleted(void *cls, MHD_Connection *connection, void **context, MHD_RequestTerminationCode code) {
  std::unique_ptr<Exchange> exchange(static_cast<Exchange *>(*context));
  *context = nullptr;
  if (exchange) VLT_Memory_Wipe(exchange->request.body.data(), exchange->request.body.size());
  // A kept-alive connection's next request has its own deadline (the close that may follow forgets it).
  if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK) static_cast<HttpServer *>(cls)->watchRequest(socketOf(connection));
}

void onConnection(void *cls, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code) {
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) static_cast<HttpServer *>(cls)->requestArrived(socketOf(connection));
}

}  // namespace

HttpServer::HttpServer(Handler handler, ServerLimits limits, Log log)
    : handler_(std::move(handler)), limits_(limits), log_(std::move(log)), allowedUser_(platform::processUser()) {}

HttpServer::~HttpServer() {
  stop();
  platform::socketClose(listener_);
}

bool HttpServer::listen(const std::string &host, uint16_t port) {
  if (listener_ >= 0) return false;
  listener_ = platform::tcpListen(host, port, &port_);
  return listener_ >= 0;
}

bool HttpServer::start() {
  if (daemon_ || listener_ < 0) return false;
  // Connections come only from the accepting thread below, which has checked their user.
  daemon_ = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC |
          MHD_ALLOW_SUSPEND_RESUME,
      0, nullptr, nullptr, &onRequest, this, MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, this,
      MHD_OPTION_NOTIFY_CONNECTION, &onConnection, this, MHD_OPTION_CONNECTION_LIMIT, limits_.connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
      limits_.idleSeconds, MHD_OPTION_END);
  if (!daemon_) return false;
  stopping_ = false;
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void HttpServer::stop() {
  if (!daemon_) return;
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  {
    // A suspended connection must be resumed before the daemon goes; the work owing its answer
    // ends at its own deadline.
    std::unique_lock lock(mutex_);
    deferredDone_.wait(lock, [this] { return deferred_ == 0; });
  }
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  std::lock_guard lock(mutex_);
  for (auto &[socket, until] : refused_) platform::socketClose(socket);
  refused_.clear();
  unfinished_.clear();
}

void HttpServer::acceptLoop() {
  while (!stopping_) {
    platform::SocketAddress peer;
    int socket = platform::tcpAcceptFrom(listener_, kSweepMilliseconds, peer);
    if (socket >= 0) admit(socket, platform::socketAddressText(peer), peer.bytes.data(), peer.size);
    sweep();
  }
}

void HttpServer::admit(int socket, const std::string &peer, const void *address, uint32_t addressSize) {
  std::optional<uint32_t> user = platform::loopbackPeerUser(socket);
  if (!user) return refuse(socket, "refused a connection from " + peer + ": its user cannot be told");
  if (*user != allowedUser_) {
    return refuse(socket, "refused a connection from " + peer + ": user " + std::to_string(*user) +
                              " is not this agent's user");
  }
  // Watched from before the daemon can read it.
  watchRequest(socket);
  if (MHD_add_connection(daemon_, socket, static_cast<const sockaddr *>(address), addressSize) != MHD_YES) {
    // The daemon has closed it: too many connections in all or from this address.
    requestArrived(socket);
    log("refused a connection from " + peer + ": too many connections");
  }
}

void HttpServer::refuse(int socket, const std::string &why) {
  log(why);
  std::string answer = "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                       std::to_string(sizeof kForbiddenBody - 1) + "\r\nConnection: close\r\n\r\n" + kForbiddenBody;
  platform::socketSetNonBlocking(socket, true);
  platform::socketSend(socket, reinterpret_cast<const uint8_t *>(answer.data()), answer.size());
  platform::socketShutdown(socket);
  std::lock_guard lock(mutex_);
  refused_.emplace_back(socket, Clock::now() + kRefusedLinger);
}

void HttpServer::watchRequest(int socket) {
  if (socket < 0) return;
  std::lock_guard lock(mutex_);
  unfinished_[socket] = Clock::now() + limits_.requestDeadline;
}

void HttpServer::requestArrived(int socket) {
  std::lock_guard lock(mutex_);
  unfinished_.erase(socket);
}

void HttpServer::deferredBegins() {
  std::lock_guard lock(mutex_);
  ++deferred_;
}

void HttpServer::deferredEnds() {
  std::lock_guard lock(mutex_);
  --deferred_;
  deferredDone_.notify_all();
}

void HttpServer::sweep() {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  for (auto it = unfinished_.begin(); it != unfinished_.end();) {
    if (it->second > now) {
      ++it;
      continue;
    }
    // Ending both directions makes the daemon see the connection closed and let it go.
    platform::socketShutdown(it->first);
    log("dropped a connection whose request was not whole in time");
    it = unfinished_.erase(it);
  }
  for (auto it = refused_.begin(); it != refused_.end();) {
    if (it->second > now) {
      ++it;
      continue;
    }
    platform::socketClose(it->first);
    it = refused_.erase(it);
  }
}

}  // namespace agent
