/*
 * Builds the relay's settings from a configuration file and the command line. Both go through
 * setConfigValue, so a key gets the same checks wherever it comes from; simple keys are looked up
 * in two tables of member pointers, the others have their own branch. parseCommandLine collects
 * its options first, loads the file, then applies the options over it. A failure puts a reason in
 * error, and settings applied before it stay in config. storeUrl and pepperPath work out their
 * defaults when called, so they follow the data folder set at that moment.
 */
#include "RelayConfig.h"

#include <fstream>
#include <functional>
#include <map>

#include "Number.h"
#include "omk/arguments.h"

namespace omk::relay {
namespace {

// "HOST:PORT" or "[V6]:PORT".
bool parseListen(const std::string &text, RelayConfig &config) {
  // The last ':' is the one before the port, since a V6 address has its own: "[::1]:8080" gives
  // "::1" and 8080. ":8080" is refused for want of a host.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  uint32_t port = 0;
  if (!parseBounded(text.substr(colon + 1), 0, 65535, port)) return false;
  // Written after the port has passed, so a refused value leaves the old address in place.
  config.listenHost = host;
  config.listenPort = static_cast<uint16_t>(port);
  return true;
}

// Dropping '\r' lets files with CRLF line ends load, as getline takes off the '\n' alone.
std::string trim(const std::string &s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Where a numeric setting is stored and the limits, both included, that it must keep.
struct NumberKey {
  uint32_t RelayConfig::*field;
  uint32_t min, max;
};

// A new numeric setting takes one row here; setConfigValue checks the range and words its error
// from that row. Limits are in the unit of the field: expiry goes up to 7 * 86400 = 604800
// seconds, max-body to 16u << 20 = 16777216 bytes.
const std::map<std::string, NumberKey> &numberKeys() {
  static const std::map<std::string, NumberKey> keys = {
      {"max-body", {&RelayConfig::maxBodyBytes, 1024, 16u << 20}},
      {"max-header", {&RelayConfig::maxHeaderBytes, 1024, 1u << 20}},
      {"max-connections", {&RelayConfig::maxConnections, 1, 100000}},
      {"connections-per-address", {&RelayConfig::connectionsPerAddress, 1, 100000}},
      {"idle-timeout", {&RelayConfig::idleTimeoutSeconds, 1, 3600}},
      {"head-time", {&RelayConfig::headSeconds, 1, 3600}},
      {"request-time", {&RelayConfig::requestSeconds, 1, 3600}},
      {"expiry", {&RelayConfig::expirySeconds, 1, 7 * 86400}},
      {"failures-per-minute", {&RelayConfig::failuresPerMinute, 1, 100000}},
      {"failure-burst", {&RelayConfig::failureBurst, 1, 100000}},
      {"uploads-per-minute", {&RelayConfig::uploadsPerMinute, 1, 1000000}},
      {"upload-burst", {&RelayConfig::uploadBurst, 1, 1000000}},
      {"max-items", {&RelayConfig::maxItems, 1, 100000000}},
      {"max-store-mib", {&RelayConfig::maxStoreMiB, 1, 1u << 20}},
      {"threads", {&RelayConfig::threads, 0, 1024}},
  };
  return keys;
}

// Values looked up here are stored by setConfigValue as given, with no check of their own.
const std::map<std::string, std::string RelayConfig::*> &textKeys() {
  static const std::map<std::string, std::string RelayConfig::*> keys = {
      {"store", &RelayConfig::store},
      {"data", &RelayConfig::dataDir},
      {"pepper", &RelayConfig::pepperFile},
      {"certificate", &RelayConfig::certificateFile},
      {"key", &RelayConfig::keyFile},
      {"base-path", &RelayConfig::basePath},
      {"tls-certificate", &RelayConfig::tlsCertificateFile},
      {"tls-key", &RelayConfig::tlsKeyFile},
      {"client-address-header", &RelayConfig::clientAddressHeader},
  };
  return keys;
}

}  // namespace

const char *const kUsage =
    "Usage: omk-relay [--config FILE] [--listen ADDR:PORT] [--store URL] [--data DIR]\n"
    "       omk-relay --help | --version\n"
    "\n"
    "Keeps certificates uploaded under a one-time code until one download picks them up.\n"
    "  --config FILE      key = value settings (see relay/README.md); the options below override it\n"
    "  --listen ADDR:PORT address to listen on (default 127.0.0.1:8080; port 0 picks a free one)\n"
    "  --store URL        sqlite:PATH (default sqlite:DATA/relay.db), redis://HOST:PORT or\n"
    "                     redis+unix:PATH\n"
    "  --data DIR         folder of the pepper file and the default store (default: current folder)\n";

// With no store set and the data folder "/srv/relay" this is "sqlite:/srv/relay/relay.db".
std::string storeUrl(const RelayConfig &config) {
  return config.store.empty() ? "sqlite:" + config.dataDir + "/relay.db" : config.store;
}

std::string pepperPath(const RelayConfig &config) {
  return config.pepperFile.empty() ? config.dataDir + "/relay.pepper" : config.pepperFile;
}

bool setConfigValue(RelayConfig &config, const std::string &key, const std::string &value, std::string &error) {
  if (key == "listen") {
    if (parseListen(value, config)) return true;
    error = "listen: expected ADDRESS:PORT, got \"" + value + "\"";
    return false;
  }
  // Must come before the textKeys lookup, which also lists this key and would store the value with
  // its trailing slash.
  if (key == "base-path") {
    // "/relay" or "/relay/": no trailing slash kept, a leading one required.
    std::string path = value;
    while (!path.empty() && path.back() == '/') path.pop_back();
    // "/" has been cut down to an empty path by now, which is accepted.
    if (!path.empty() && path.front() != '/') {
      error = "base-path must start with \"/\"";
      return false;
    }
    config.basePath = path;
    return true;
  }
  if (key == "trusted-proxies") {
    if (parseAddressRanges(value, config.trustedProxies, error)) return true;
    error = "trusted-proxies: " + error;
    return false;
  }
  if (const auto text = textKeys().find(key); text != textKeys().end()) {
    config.*(text->second) = value;
    return true;
  }
  if (const auto number = numberKeys().find(key); number != numberKeys().end()) {
    const NumberKey &k = number->second;
    if (parseBounded(value, k.min, k.max, config.*(k.field))) return true;
    error = key + ": expected a whole number from " + std::to_string(k.min) + " to " + std::to_string(k.max);
    return false;
  }
  error = "unknown setting \"" + key + "\"";
  return false;
}

bool loadConfigFile(RelayConfig &config, const std::string &path, std::string &error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the configuration file " + path;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = trim(line);
    // A comment takes a whole line; a '#' after a value is part of the value.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // The first '=' splits the line, so a value may contain more of them.
    const size_t eq = line.find('=');
    std::string reason;
    if (eq == std::string::npos) {
      reason = "expected key = value";
    } else if (setConfigValue(config, trim(line.substr(0, eq)), trim(line.substr(eq + 1)), reason)) {
      continue;
    }
    // Blank and comment lines are counted too, so the number matches the file, as in
    // "relay.conf:3: expected key = value".
    error = path + ":" + std::to_string(number) + ": " + reason;
    return false;
  }
  return true;
}

CommandLineAction parseCommandLine(const std::vector<std::string> &args, RelayConfig &config, std::string &error) {
  // Kept aside in the order given: a file named last must not undo an option before it, and of two
  // equal options the later wins.
  std::vector<std::pair<std::string, std::string>> overrides;
  std::string configFile;
  // "--name=value" and "--" are read as in the other programs.
  const std::vector<omk::cli::Word> words = omk::cli::readWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &name = words[i].text;
    // Help and version return at once, before a file is read or config is touched.
    if (!words[i].operand && (name == "--help" || name == "-h")) return CommandLineAction::Help;
    if (!words[i].operand && name == "--version") return CommandLineAction::Version;
    if (words[i].operand || (name != "--config" && name != "--listen" && name != "--store" && name != "--data")) {
      error = "unknown option \"" + name + "\"";
      return CommandLineAction::Fail;
    }
    if (i + 1 >= words.size()) {
      error = name + " needs a value";
      return CommandLineAction::Fail;
    }
    // The next word is the value whatever it looks like; ++i keeps the loop from reading it as an
    // option.
    const std::string &value = words[++i].text;
    // A second --config replaces the first. The other options lose their "--" and become setting
    // keys, so "--data" sets "data".
    if (name == "--config") configFile = value;
    else overrides.emplace_back(name.substr(2), value);
  }
  if (!configFile.empty() && !loadConfigFile(config, configFile, error)) return CommandLineAction::Fail;
  for (const auto &[key, value] : overrides) {
    if (!setConfigValue(config, key, value, error)) return CommandLineAction::Fail;
  }
  return CommandLineAction::Run;
}

}  // namespace omk::relay
