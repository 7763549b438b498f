#include "http_server.h"

#include <microhttpd.h>

#include <cstdlib>
#include <memory>

#include "VortaAcIO.h"
#include "platform/sockets.h"

namespace agent {

namespace {

constexpr unsigned kConnectionLimit = 64;
constexpr unsigned kConnectionTimeoutSeconds = 30;

// What one request gathers while its body arrives.
struct Exchange {
  HttpRequest request;
};

std::string lower(const char *s) {
  std::string out(s ? s : "");
  for (auto &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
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
    if (exchange->request.bodyTooLarge) return send(connection, server->handle(exchange->request));
    return MHD_YES;
  }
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
  HttpResponse answer = server->handle(exchange->request);
  return send(connection, answer);
}

void onCompleted(void *, MHD_Connection *, void **context, MHD_RequestTerminationCode) {
  std::unique_ptr<Exchange> exchange(static_cast<Exchange *>(*context));
  *context = nullptr;
  if (exchange) VLT_Memory_Wipe(exchange->request.body.data(), exchange->request.body.size());
}

}  // namespace

HttpServer::HttpServer(Handler handler, size_t bodyLimit) : handler_(std::move(handler)), bodyLimit_(bodyLimit) {}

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
  daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0, nullptr, nullptr, &onRequest,
                             this, MHD_OPTION_LISTEN_SOCKET, listener_, MHD_OPTION_NOTIFY_COMPLETED,
                             &onCompleted, nullptr, MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
                             MHD_OPTION_CONNECTION_TIMEOUT, kConnectionTimeoutSeconds, MHD_OPTION_END);
  return daemon_ != nullptr;
}

void HttpServer::stop() {
  if (!daemon_) return;
  // The daemon closes the listening socket it was given.
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  listener_ = -1;
}

}  // namespace agent
