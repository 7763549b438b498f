#include "agent_main.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "OMKDefaultConfiguration.h"
#include "OMKInstallLayout.h"
#include "OMKScriptHost.h"
#include "access_policy.h"
#include "core_methods.h"
#include "http_server.h"
#include "options.h"
#include "platform/environment.h"
#include "platform/loopback.h"
#include "platform/profile.h"
#include "router.h"
#include "sessions.h"

namespace agent {

namespace {

constexpr size_t kSessionsPerOrigin = 16;

const char kUsage[] =
    "usage: ommica-agent [--listen 127.0.0.1:PORT] [--allow-origin ORIGIN]...\n"
    "       ommica-agent --help | --version\n"
    "  Answers the Ommica script methods over HTTP on the loopback address (default port 18473)\n"
    "  to pages of the allowed origins, and serves a certificate manager at http://127.0.0.1:PORT/.\n"
    "  Settings are also read from agent.conf in the machine profile folder:\n"
    "    listen = 127.0.0.1:PORT\n"
    "    allow-origin = https://relay.example\n";

void log(const std::string &line) { std::fprintf(stderr, "ommica-agent: %s\n", line.c_str()); }

bool loadConfig(AgentOptions &options) {
  std::string folder = platform::profileFolder();
  if (folder.empty()) return true;
  std::ifstream in(folder + "/agent.conf");
  if (!in) return true;
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (!readAgentConfig(text.str(), options, error)) {
    log(error);
    return false;
  }
  return true;
}

// Why the port cannot be had, in words a user can act on.
std::string whyNotListening(const AgentOptions &options) {
  std::string why = "cannot listen on " + options.host + ":" + std::to_string(options.port);
  if (options.port == 0) return why;
  std::optional<uint32_t> holder = platform::loopbackListenerUser(options.port);
  if (!holder) return why;
  if (*holder != platform::processUser()) return why + ": held by another user's agent, uid " + std::to_string(*holder);
  return why + ": held by another program of this user (is the agent already running?)";
}

}  // namespace

int runAgent(const std::vector<std::string> &args) {
  AgentOptions options;
  std::string error;
  if (!loadConfig(options)) return 2;
  if (!parseAgentArguments(args, options, error)) {
    std::fprintf(stderr, "ommica-agent: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.version) {
    // The program's file version, the one GetVersion answers.
    std::printf("ommica-agent %s\n", omk::script::moduleVersionText(reinterpret_cast<const void *>(&runAgent), ".").c_str());
    return 0;
  }
  // Run from an installation, the agent first installs the default configuration and tables into
  // the user's private folder when they are missing, as the command line does.
  const std::string installFolder = omk::script::installationFolder();
  if (!installFolder.empty()) installDefaultConfiguration(installFolder.c_str());

  // Signals are taken by sigwait below, never by a handler in the middle of a call.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  SessionTable sessions(coreMethodSets(), kSessionsPerOrigin);
  HttpServer server(nullptr, ServerLimits{}, log);
  if (!server.listen(options.host, options.port)) {
    log(whyNotListening(options));
    return 1;
  }
  // With port 0 the system picked one; the Host and own origin allowed follow the bound port.
  AccessPolicy policy(server.port(), options.allowedOrigins);
  Router router(policy, sessions, log);
  server.setHandler([&router](HttpRequest &request) { return router.handle(request); });
  if (!server.start()) {
    log("cannot start the HTTP server");
    return 1;
  }
  std::printf("ommica-agent listening on http://%s:%u/\n", options.host.c_str(), server.port());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.stop();
  return 0;
}

}  // namespace agent
