// omk-relay: keeps certificates uploaded under a one-time code until one download picks them up.
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HttpServer.h"
#include "RedisUrl.h"
#include "RelayConfig.h"
#include "RelayService.h"

#ifndef OMK_RELAY_VERSION
#define OMK_RELAY_VERSION "0"
#endif

int main(int argc, char **argv) {
  using namespace omk::relay;
  RelayConfig config;
  // The build tree's development credential, until a configuration names the operator's own.
  config.certificateFile = OMK_RELAY_DEFAULT_CERT;
  config.keyFile = OMK_RELAY_DEFAULT_KEY;
  std::string error;
  switch (parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), config, error)) {
    case CommandLineAction::Help: std::fputs(kUsage, stdout); return 0;
    case CommandLineAction::Version: std::printf("omk-relay %s\n", OMK_RELAY_VERSION); return 0;
    case CommandLineAction::Fail: std::fprintf(stderr, "omk-relay: %s\n\n%s", error.c_str(), kUsage); return 2;
    case CommandLineAction::Run: break;
  }

  // Every thread inherits these blocked; the main thread takes them with sigwait and stops.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // The store, the pepper and their folder are the relay's alone.
  umask(077);
  // Every connection takes and gives back a buffer for its head; without a fixed threshold the
  // allocator hands the freed top of each thread's heap back to the kernel and faults it in again
  // for the next connection, which cost as much as a tenth of the relay's time.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);

  std::unique_ptr<RelayService> service = RelayService::create(config, error);
  std::unique_ptr<HttpServer> server = service ? HttpServer::start(config, *service, error) : nullptr;
  if (!server) {
    std::fprintf(stderr, "omk-relay: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "omk-relay listening on %s://%s:%u (store %s)\n", server->https() ? "https" : "http",
               config.listenHost.c_str(), server->port(), redactedStoreUrl(storeUrl(config)).c_str());
  int received = 0;
  sigwait(&stop, &received);
  std::fprintf(stderr, "omk-relay stopping\n");
  server.reset();
  return 0;
}
