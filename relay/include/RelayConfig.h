// What an omk-relay process runs with: defaults, then the configuration file, then the command
// line. The file holds "key = value" lines (blank lines and lines starting with "#" or ";" are
// skipped); its keys are the names of the fields below as relay/README.md lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ClientAddress.h"

namespace omk::relay {

struct RelayConfig {
  std::string listenHost = "127.0.0.1";
  uint16_t listenPort = 8080;
  std::string store;           // "sqlite:PATH", "redis://HOST:PORT", "redis+unix:PATH"; empty: sqlite:DATA/relay.db
  std::string dataDir = ".";   // the pepper and the default SQLite file
  std::string pepperFile;      // empty: DATA/relay.pepper
  std::string certificateFile; // the relay's certificate (PEM or DER); empty: the build's development one
  std::string keyFile;         // its RSA private key (PKCS#8 PEM or DER)
  std::string basePath;        // prefix of every path, e.g. "/relay"; empty: none
  std::string tlsCertificateFile;  // both set: HTTPS with this certificate chain and key (PEM)
  std::string tlsKeyFile;
  // Behind a reverse proxy: the request header that names the client's address (e.g.
  // "X-Real-IP"), taken only from connections of trustedProxies and only when it holds one
  // address; otherwise the connection's peer address counts.
  std::string clientAddressHeader;
  std::vector<AddressRange> trustedProxies;

  // Limits.
  uint32_t maxBodyBytes = 256 * 1024;
  uint32_t maxHeaderBytes = 32 * 1024;
  uint32_t maxConnections = 512;
  uint32_t connectionsPerAddress = 8;  // an IPv6 client by its /64; trusted proxies are not counted
  uint32_t idleTimeoutSeconds = 10;    // a connection with nothing to read or write is closed
  uint32_t headSeconds = 10;           // a request head must be complete within this time
  uint32_t requestSeconds = 20;        // a request body must arrive within this time of its head
  uint32_t expirySeconds = 600;        // a stored certificate is gone after this time
  uint32_t failuresPerMinute = 10;     // failed pickups per client address...
  uint32_t failureBurst = 5;           // ...with this many at once
  uint32_t uploadsPerMinute = 6;       // uploads (that pass the signature check) per address...
  uint32_t uploadBurst = 3;            // ...with this many at once
  uint32_t maxItems = 100000;          // items waiting in the store at once
  uint32_t maxStoreMiB = 1024;         // and their bytes
  uint32_t threads = 0;                // 0: one per core
};

// The store URL the configuration resolves to.
std::string storeUrl(const RelayConfig &config);
std::string pepperPath(const RelayConfig &config);

// Sets one key of the configuration file. false with a reason for an unknown key or a bad value.
bool setConfigValue(RelayConfig &config, const std::string &key, const std::string &value, std::string &error);
// Reads a configuration file into config.
bool loadConfigFile(RelayConfig &config, const std::string &path, std::string &error);

enum class CommandLineAction { Run, Help, Version, Fail };
// Parses the command line (without argv[0]): --config FILE first, then --listen ADDR:PORT,
// --store URL and --data DIR override it. error holds the reason for Fail.
CommandLineAction parseCommandLine(const std::vector<std::string> &args, RelayConfig &config, std::string &error);

extern const char *const kUsage;

}  // namespace omk::relay
