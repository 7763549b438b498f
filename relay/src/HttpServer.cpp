#include "HttpServer.h"

#include <microhttpd.h>
#include <openssl/crypto.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "RelayCredential.h"
#include "RequestLog.h"
#include "Route.h"

namespace omk::relay {

// The state of one request, from its head to its answer.
struct HttpServer::Connection {
  Route route = Route::None;
  int64_t started = 0;
  std::string address;
  std::string body;
};

namespace {

std::string peerAddress(MHD_Connection *connection) {
  const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  char host[NI_MAXHOST] = "?";
  if (info != nullptr && info->client_addr != nullptr) {
    const socklen_t length =
        info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    getnameinfo(info->client_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  }
  return host;
}

MHD_Result reply(MHD_Connection *connection, HttpServer::Connection &state, const Answer &answer) {
  MHD_Response *response =
      MHD_create_response_from_buffer(answer.body.size(), const_cast<char *>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
  MHD_destroy_response(response);
  logRequest(state.address, answer.kind, answer.result, nowMilliseconds() - state.started);
  return queued;
}

Answer plain(unsigned status, const char *body, const char *kind) {
  Answer answer;
  answer.status = status;
  answer.body = body;
  answer.kind = kind;
  answer.result = static_cast<int>(status);
  return answer;
}

MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                     const char *uploadData, size_t *uploadSize, void **context) {
  auto *server = static_cast<HttpServer *>(cls);
  const RelayConfig &config = server->config();
  auto *state = static_cast<HttpServer::Connection *>(*context);
  const bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
  const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;

  if (state == nullptr) {  // the head has arrived
    state = new HttpServer::Connection;
    *context = state;
    state->started = nowMilliseconds();
    state->route = routeOf(url, config.basePath);
    const char *forwarded = config.clientAddressHeader.empty()
                                ? nullptr
                                : MHD_lookup_connection_value(connection, MHD_HEADER_KIND, config.clientAddressHeader.c_str());
    state->address = forwarded != nullptr ? forwarded : peerAddress(connection);
    switch (state->route) {
      case Route::None: return reply(connection, *state, plain(404, "not found\n", "other"));
      case Route::Certificate:
        return reply(connection, *state, get ? server->service().certificate() : plain(405, "method not allowed\n", "certificate"));
      case Route::Health:
        return reply(connection, *state, get ? server->service().health() : plain(405, "method not allowed\n", "health"));
      case Route::Service: break;
    }
    if (!post) return reply(connection, *state, plain(405, "method not allowed\n", "service"));
    const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length != nullptr && std::strtoull(length, nullptr, 10) > config.maxBodyBytes)
      return reply(connection, *state, plain(413, "request body too large\n", "service"));
    return MHD_YES;
  }

  if (*uploadSize != 0) {
    // A body that trickles in or grows past the limit (chunked) ends the connection.
    if (nowMilliseconds() - state->started > int64_t{config.requestSeconds} * 1000 ||
        state->body.size() + *uploadSize > config.maxBodyBytes) {
      logRequest(state->address, "service", 408, nowMilliseconds() - state->started);
      return MHD_NO;
    }
    state->body.append(uploadData, *uploadSize);
    *uploadSize = 0;
    return MHD_YES;
  }
  return reply(connection, *state, server->service().service(state->body, state->address));
}

void onCompleted(void *, MHD_Connection *, void **context, MHD_RequestTerminationCode) {
  delete static_cast<HttpServer::Connection *>(*context);
  *context = nullptr;
}

void logLibrary(void *, const char *format, va_list args) {
  std::fputs("omk-relay: http: ", stderr);
  std::vfprintf(stderr, format, args);
}

}  // namespace

std::unique_ptr<HttpServer> HttpServer::start(const RelayConfig &config, RelayService &service, std::string &error) {
  std::unique_ptr<HttpServer> server(new HttpServer(config, service));
  addrinfo hints{}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  const std::string port = std::to_string(config.listenPort);
  if (getaddrinfo(config.listenHost.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    error = "cannot resolve the listen address " + config.listenHost;
    return nullptr;
  }
  sockaddr_storage address{};
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);

  const bool tls = !config.tlsCertificateFile.empty() || !config.tlsKeyFile.empty();
  if (tls && (!readFileBytes(config.tlsCertificateFile, server->m_tlsCertificate) ||
              !readFileBytes(config.tlsKeyFile, server->m_tlsKey) || server->m_tlsCertificate.empty() ||
              server->m_tlsKey.empty())) {
    error = "HTTPS needs both tls-certificate and tls-key, readable";
    return nullptr;
  }
  const unsigned threads = config.threads != 0 ? config.threads : std::max(1u, std::thread::hardware_concurrency());
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG;
  if (address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  if (tls) flags |= MHD_USE_TLS;
  // TLS 1.0 to 1.2; the old client offers only TLS_RSA_WITH_3DES_EDE_CBC_SHA and
  // TLS_RSA_WITH_AES_128_CBC_SHA under TLS 1.0, so RSA key exchange, 3DES and SHA-1 stay allowed.
  static const char kPriorities[] =
      "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.1:+VERS-TLS1.0:+RSA:+3DES-CBC:+AES-128-CBC:+SHA1:%COMPAT";
  MHD_OptionItem options[] = {
      {MHD_OPTION_SOCK_ADDR, 0, &address},
      {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(threads), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(config.maxConnections), nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(config.connectionsPerAddress), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(config.idleTimeoutSeconds), nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(config.maxHeaderBytes), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&onCompleted), nullptr},
      {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char *>(server->m_tlsCertificate.c_str())},
      {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(server->m_tlsKey.c_str())},
      {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(kPriorities)},
      {MHD_OPTION_END, 0, nullptr},
  };
  server->m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &onRequest, server.get(), MHD_OPTION_EXTERNAL_LOGGER,
                                      &logLibrary, nullptr, MHD_OPTION_ARRAY, options, MHD_OPTION_END);
  if (server->m_daemon == nullptr) {
    error = "cannot listen on " + config.listenHost + ":" + port;
    return nullptr;
  }
  const MHD_DaemonInfo *info = MHD_get_daemon_info(server->m_daemon, MHD_DAEMON_INFO_BIND_PORT);
  server->m_port = info != nullptr ? info->port : config.listenPort;
  return server;
}

HttpServer::~HttpServer() {
  if (m_daemon != nullptr) MHD_stop_daemon(m_daemon);
  OPENSSL_cleanse(m_tlsKey.data(), m_tlsKey.size());
}

}  // namespace omk::relay
