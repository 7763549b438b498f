/*
 * Serves the relay over HTTP or HTTPS with libmicrohttpd and hands complete requests to
 * RelayService. start resolves the address and starts the daemon, whose threads then call
 * onAccept, onConnection, onRequest several times per request, onCompleted, and onConnection again
 * at the close. The guard's handle travels in the connection's socket context, and a Connection
 * object, made by the first onRequest call and freed in onCompleted, in the request's context.
 * Along the way these callbacks tell ConnectionGuard how far the connection has come, so that its
 * deadlines follow the request.
 */
#include "HttpServer.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <openssl/crypto.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ConnectionGuard.h"
#include "RelayCredential.h"
#include "RequestLog.h"
#include "Route.h"

namespace omk::relay {

// The state of one request, from its head to its answer.
struct HttpServer::Connection {
  Route route = Route::None;
  // Wall-clock milliseconds from nowMilliseconds, not to be compared with the guard's steady
  // times.
  int64_t started = 0;
  // Owned by the guard and valid until onConnection passes it to closed; a request ends before its
  // connection does.
  ConnectionGuard::Tracked *tracked = nullptr;
  ClientAddress client;
  std::string body;
  bool refused = false;  // answered before its body (the connection then closes)
  // Tells onCompleted that reply has already written the log line.
  bool answered = false;
};

namespace {

ConnectionGuard::Tracked *trackedOf(MHD_Connection *connection) {
  const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<ConnectionGuard::Tracked *>(info->socket_context) : nullptr;
}

// The client a request counts for: the connection's peer, or, from a trusted proxy only, the
// address its header names when that is one well-formed address.
ClientAddress clientOf(MHD_Connection *connection, const ConnectionGuard::Tracked &tracked, const RelayConfig &config,
                       const ConnectionGuard &guard) {
  if (config.clientAddressHeader.empty() || !guard.trustedProxy(tracked.peer)) return tracked.peer;
  const char *named = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, config.clientAddressHeader.c_str());
  if (named == nullptr) return tracked.peer;
  // The whole value must parse, so a header holding two addresses separated by a comma fails and
  // the peer counts instead.
  const auto parsed = parseClientAddress(named);
  return parsed ? *parsed : tracked.peer;
}

MHD_Result reply(MHD_Connection *connection, HttpServer &server, HttpServer::Connection &state, const Answer &answer) {
  // The library sends the body after this function has returned, when the caller's temporary
  // Answer is gone, so it must take a copy.
  MHD_Response *response =
      MHD_create_response_from_buffer(answer.body.size(), const_cast<char *>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  if (answer.status == 429) MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, "60");
  const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
  // Gives up this function's reference only; a queued response is kept by the library until it is
  // sent.
  MHD_destroy_response(response);
  state.answered = true;
  // Lifts the watchdog's deadline, so a client that reads slowly is left to the library's idle
  // timeout.
  if (state.tracked != nullptr) server.guard().answering(state.tracked);
  logRequest(state.client.text(), answer.kind, answer.result, nowMilliseconds() - state.started);
  return queued;
}

Answer plain(unsigned status, const char *body, const char *kind) {
  Answer answer;
  answer.status = status;
  answer.body = body;
  answer.kind = kind;
  // Answers made here are logged with their HTTP status, where the sealed service logs a result
  // code.
  answer.result = static_cast<int>(status);
  return answer;
}

const char *kindOf(Route route) {
  switch (route) {
    case Route::Certificate: return "certificate";
    case Route::Health: return "health";
    case Route::Service: return "service";
    case Route::None: break;
  }
  return "other";
}

// Answers once the whole request is in (a body, if any, read to its end), so a request
// pipelined behind it on the same connection is served too.
Answer answerOf(HttpServer &server, const HttpServer::Connection &state, bool get, bool post) {
  // The route is judged before the method, so an unknown path gives 404 whatever the method, and
  // 405 appears on known paths only.
  switch (state.route) {
    case Route::None: return plain(404, "not found\n", "other");
    case Route::Certificate: return get ? server.service().certificate() : plain(405, "method not allowed\n", "certificate");
    case Route::Health: return get ? server.service().health() : plain(405, "method not allowed\n", "health");
    case Route::Service: break;
  }
  if (!post) return plain(405, "method not allowed\n", "service");
  return server.service().service(state.body, state.client);
}

// Called once when the head is in, then for each piece of the body, and a last time with
// *uploadSize at 0, when the answer is made. A null context marks the first call. Setting
// *uploadSize to 0 tells the library that the piece was consumed, and MHD_NO makes it close the
// connection.
MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                     const char *uploadData, size_t *uploadSize, void **context) {
  auto *server = static_cast<HttpServer *>(cls);
  const RelayConfig &config = server->config();
  auto *state = static_cast<HttpServer::Connection *>(*context);
  const bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
  // HEAD takes the same path as GET; the library sends the headers and leaves out the body.
  const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;

  if (state == nullptr) {  // the head has arrived
    state = new HttpServer::Connection;
    *context = state;
    state->started = nowMilliseconds();
    state->route = routeOf(url, config.basePath);
    state->tracked = trackedOf(connection);
    if (state->tracked != nullptr) {
      // Replaces the deadline for the head with the one for the body.
      server->guard().headArrived(state->tracked);
      state->client = clientOf(connection, *state->tracked, config, server->guard());
    }
    const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    // Turns away an announced length before any of the body is read: at the default limit 262144
    // passes and 262145 gets 413. A number too large for strtoull comes back as its maximum and is
    // refused as well. A chunked body announces no length and is measured as it arrives.
    if (length != nullptr && std::strtoull(length, nullptr, 10) > config.maxBodyBytes) {
      state->refused = true;
      return reply(connection, *server, *state, plain(413, "request body too large\n", kindOf(state->route)));
    }
    return MHD_YES;
  }
  // Pieces that still come after an early refusal are dropped, and no second answer is queued.
  if (state->refused) {
    *uploadSize = 0;
    return MHD_YES;
  }

  if (*uploadSize != 0) {
    // A body that trickles in or grows past the limit (chunked) ends the connection.
    if (nowMilliseconds() - state->started > int64_t{config.requestSeconds} * 1000 ||
        state->body.size() + *uploadSize > config.maxBodyBytes) {
      // Keeps onCompleted from logging this request again after the line written here.
      state->refused = true;
      logRequest(state->client.text(), kindOf(state->route), 408, nowMilliseconds() - state->started);
      return MHD_NO;
    }
    // Bodies sent to other routes are read to their end but not kept.
    if (state->route == Route::Service) state->body.append(uploadData, *uploadSize);
    *uploadSize = 0;
    return MHD_YES;
  }
  return reply(connection, *server, *state, answerOf(*server, *state, get, post));
}

void onCompleted(void *cls, MHD_Connection *connection, void **context, MHD_RequestTerminationCode code) {
  auto *server = static_cast<HttpServer *>(cls);
  // Takes back the object onRequest allocated, so it is freed on return however the request ended.
  std::unique_ptr<HttpServer::Connection> state(static_cast<HttpServer::Connection *>(*context));
  *context = nullptr;
  // A request that ended without an answer (timed out, or the client went) leaves its line too.
  if (state && !state->answered && !state->refused && code != MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN &&
      (state->tracked == nullptr || !server->guard().wasCut(state->tracked)))
    logRequest(state->client.text(), kindOf(state->route), code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ? 408 : 400,
               nowMilliseconds() - state->started);
  // The connection may carry another request, so the time allowed for a head starts anew.
  if (ConnectionGuard::Tracked *tracked = trackedOf(connection)) server->guard().requestEnded(tracked);
}

// Only the old client's TLS 1.0 needs 3DES: a client that negotiates a later version gets the
// same priorities without it. Called once the version is settled and before a suite is chosen;
// the library settles the version again with these priorities, which keep it.
int onClientHello(gnutls_session_t session) {
  // The same list as kPriorities in start, less 3DES; a change to one usually belongs in the other
  // too.
  static const char kWithout3Des[] =
      "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.1:+VERS-TLS1.0:+RSA:+AES-128-CBC:+SHA1:%COMPAT";
  if (gnutls_protocol_get_version(session) == GNUTLS_TLS1_0) return 0;
  // A result other than 0 makes GnuTLS abort the handshake, so a session never goes on with
  // priorities that failed to apply.
  return gnutls_priority_set_direct(session, kWithout3Des, nullptr) == GNUTLS_E_SUCCESS ? 0 : GNUTLS_E_INTERNAL_ERROR;
}

void onConnection(void *cls, MHD_Connection *connection, void **socketContext, MHD_ConnectionNotificationCode code) {
  auto *server = static_cast<HttpServer *>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    if (server->https()) {
      const MHD_ConnectionInfo *tls = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
      // The hook belongs to a session, not to the daemon, so it is set on each new connection
      // before its handshake runs.
      if (tls != nullptr && tls->tls_session != nullptr)
        gnutls_handshake_set_post_client_hello_function(static_cast<gnutls_session_t>(tls->tls_session), &onClientHello);
    }
    // Where the library gives no descriptor or address, opened receives -1 or null and still
    // returns a handle.
    const MHD_ConnectionInfo *fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo *peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    *socketContext = server->guard().opened(fd != nullptr ? fd->connect_fd : -1, peer != nullptr ? peer->client_addr : nullptr);
  } else if (*socketContext != nullptr) {
    // Last use of the handle: closed destroys the object behind it.
    server->guard().closed(static_cast<ConnectionGuard::Tracked *>(*socketContext));
    *socketContext = nullptr;
  }
}

MHD_Result onAccept(void *cls, const sockaddr *address, socklen_t) {
  // Runs before onConnection, so a refused connection never gets a handle and is not counted.
  return static_cast<HttpServer *>(cls)->guard().admit(address) ? MHD_YES : MHD_NO;
}

// One write per message, so the library's lines never interleave with the request log.
void logLibrary(void *, const char *format, va_list args) {
  char text[512];
  // Longer messages are cut to 511 characters and still terminated; a newline lost that way is put
  // back below.
  std::vsnprintf(text, sizeof text, format, args);
  const size_t length = std::strlen(text);
  std::fprintf(stderr, "omk-relay: http: %s%s", text, length != 0 && text[length - 1] == '\n' ? "" : "\n");
}

}  // namespace

// On failure returns null with error set; the server built so far is destroyed on the way out,
// which works without a daemon because the destructor checks for one.
std::unique_ptr<HttpServer> HttpServer::start(const RelayConfig &config, RelayService &service, std::string &error) {
  if (!config.clientAddressHeader.empty() && config.trustedProxies.empty()) {
    error = "client-address-header is taken only from trusted-proxies; name the proxies' addresses";
    return nullptr;
  }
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
  // Only the first address found is used. It is copied because freeaddrinfo releases the list, and
  // sockaddr_storage has room for either IP family.
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);

  // One of the two names is enough to ask for HTTPS, so a half-filled configuration fails here
  // instead of starting plain HTTP.
  const bool tls = !config.tlsCertificateFile.empty() || !config.tlsKeyFile.empty();
  if (tls && (!readFileBytes(config.tlsCertificateFile, server->m_tlsCertificate) ||
              !readFileBytes(config.tlsKeyFile, server->m_tlsKey) || server->m_tlsCertificate.empty() ||
              server->m_tlsKey.empty())) {
    error = "HTTPS needs both tls-certificate and tls-key, readable";
    return nullptr;
  }
  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
  const unsigned threads = config.threads != 0 ? config.threads : std::max(1u, std::thread::hardware_concurrency());
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG;
  // The flag has to agree with the family of the address handed over in MHD_OPTION_SOCK_ADDR.
  if (address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  if (tls) flags |= MHD_USE_TLS;
  // TLS 1.0 to 1.2; the old client offers only TLS_RSA_WITH_3DES_EDE_CBC_SHA and
  // TLS_RSA_WITH_AES_128_CBC_SHA under TLS 1.0, so RSA key exchange, 3DES and SHA-1 stay allowed
  // (3DES under TLS 1.0 alone: onClientHello).
  static const char kPriorities[] =
      "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.1:+VERS-TLS1.0:+RSA:+3DES-CBC:+AES-128-CBC:+SHA1:%COMPAT";
  // Without TLS the certificate entry becomes MHD_OPTION_END, which ends the list there, so the
  // key and priorities behind it are not read. With TLS the entries point into the server's own
  // strings, which therefore must stay unchanged while the daemon runs.
  MHD_OptionItem options[] = {
      {MHD_OPTION_SOCK_ADDR, 0, &address},
      {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(threads), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(config.maxConnections), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(config.idleTimeoutSeconds), nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(config.maxHeaderBytes), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&onCompleted), server.get()},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&onConnection), server.get()},
      {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char *>(server->m_tlsCertificate.c_str())},
      {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(server->m_tlsKey.c_str())},
      {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(kPriorities)},
      {MHD_OPTION_END, 0, nullptr},
  };
  // The port argument is 0 because MHD_OPTION_SOCK_ADDR already carries the port. The logger comes
  // first so that complaints about later options reach it too.
  server->m_daemon = MHD_start_daemon(flags, 0, &onAccept, server.get(), &onRequest, server.get(), MHD_OPTION_EXTERNAL_LOGGER,
                                      &logLibrary, nullptr, MHD_OPTION_ARRAY, options, MHD_OPTION_END);
  if (server->m_daemon == nullptr) {
    error = "cannot listen on " + config.listenHost + ":" + port;
    return nullptr;
  }
  const MHD_DaemonInfo *info = MHD_get_daemon_info(server->m_daemon, MHD_DAEMON_INFO_BIND_PORT);
  // With listenPort 0 the system picks a free port, and this is where the real number is learned.
  server->m_port = info != nullptr ? info->port : config.listenPort;
  return server;
}

HttpServer::HttpServer(const RelayConfig &config, RelayService &service)
    : m_config(config), m_service(service), m_guard(std::make_unique<ConnectionGuard>(m_config)) {}

HttpServer::~HttpServer() {
  // Stopping comes first: it ends the library's threads and closes their connections, and those
  // callbacks still use the guard and this object. Only then is the private key wiped, since the
  // running daemon was given a pointer to it.
  if (m_daemon != nullptr) MHD_stop_daemon(m_daemon);
  OPENSSL_cleanse(m_tlsKey.data(), m_tlsKey.size());
}

}  // namespace omk::relay
