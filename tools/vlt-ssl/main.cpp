// vlt-ssl: probe client and server for the SSL library.
//
//   vlt-ssl client HOST PORT [options]     connect, send --send, read the answer
//   vlt-ssl server PORT [options]          accept --count connections, answer with --response
//
// Exit status 0 only when every handshake and exchange succeeded.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "probe.h"

namespace {

// The defaults named here are set elsewhere, by the initialisers of ProbeOptions, so a change to
// one needs the other.
constexpr const char *kUsage =
    "usage: vlt-ssl client HOST PORT [options]\n"
    "       vlt-ssl server PORT [options]\n"
    "options:\n"
    "  --version ssl3|tls1   protocol of the client (default tls1); a server follows its client\n"
    "  --suites LIST         cipher-suite option bytes in preference order, e.g. 11,10 (default)\n"
    "                        1 2 3 4 5 9 10 11 109 110 (see the library's option table)\n"
    "  --trace N             trace level 0 to 5 (3 messages, 4 records)\n"
    "  --cert FILE --key FILE  own certificate chain (PEM, end-entity first) and private key\n"
    "  --ca FILE             trust anchors (PEM) for the peer's chain; without it the chain is\n"
    "                        accepted unchecked. A server names their subjects in its request\n"
    "  --request-cert        server: ask the client for a certificate\n"
    "  --reuse               client: connect again on a copied context, offering the session\n"
    "  --send TEXT           client: request sent after the handshake (\\r \\n \\\\ understood)\n"
    "  --expect TEXT         client: fail unless the answer contains TEXT\n"
    "  --response TEXT       server: answer to each request (read up to its blank line)\n"
    "  --count N             server: connections to serve (default 1)\n"
    "  --host ADDR           server: address to listen on (default 127.0.0.1)\n"
    "  --port-file FILE      server: write the port in use (useful with PORT 0)\n"
    "  --no-cache            server: keep no sessions (every handshake is full)\n";

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The empty text needs its own test because strtol leaves end on the terminator, just as after a
// full number; 12x fails because end stops at the x. An overflowing number comes back as LONG_MAX
// or LONG_MIN, outside the callers' ranges. out is written even when the answer is false.
bool parseNumber(const std::string &text, long low, long high, long &out) {
  char *end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && out >= low && out <= high;
}

// 11,10 gives {11, 10}. An empty item, as in 11,,10, fails in parseNumber, while a trailing comma
// passes because getline finds nothing after it. The range 0 to 255 keeps the cast to uint8_t
// lossless.
bool parseSuites(const std::string &text, std::vector<uint8_t> &out) {
  out.clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    long v = 0;
    if (!parseNumber(item, 0, 255, v)) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return !out.empty();
}

// Positional arguments come first, then options in any order; a repeated option overrides the
// earlier one. Options are not checked against the mode: a client accepts --count, and runClient
// does not look at it.
bool parse(int argc, char **argv, vltssl::ProbeOptions &o) {
  if (argc < 3) return false;
  const std::string mode = argv[1];
  int at = 2;
  long number = 0;
  if (mode == "client") {
    // The check above covers a server's PORT; a client needs HOST as well.
    if (argc < 4) return false;
    o.host = argv[at++];
  } else if (mode == "server") {
    o.server = true;
  } else {
    return false;
  }
  if (!parseNumber(argv[at++], 0, 65535, number)) return false;
  o.port = static_cast<uint16_t>(number);
  while (at < argc) {
    const std::string opt = argv[at++];
    const bool hasValue = at < argc;
    const std::string value = hasValue ? argv[at] : "";
    if (opt == "--request-cert") {
      o.requestCertificate = true;
    } else if (opt == "--reuse") {
      o.reuse = true;
    } else if (opt == "--no-cache") {
      o.cacheSessions = false;
    } else if (!hasValue) {
      return false;
    } else {
      // Only options with a value step over the next argument, whatever it looks like: --send
      // --reuse sends the text --reuse.
      ++at;
      if (opt == "--version") {
        if (value != "ssl3" && value != "tls1") return false;
        o.versionMinor = value == "ssl3" ? 0 : 1;
      } else if (opt == "--suites") {
        if (!parseSuites(value, o.suites)) return false;
      } else if (opt == "--trace") {
        if (!parseNumber(value, 0, 255, number)) return false;
        o.traceLevel = static_cast<int>(number);
      } else if (opt == "--cert") {
        o.certificateFile = value;
      } else if (opt == "--key") {
        o.keyFile = value;
      } else if (opt == "--ca") {
        o.anchorFile = value;
      } else if (opt == "--send") {
        o.request = unescape(value);
      } else if (opt == "--expect") {
        o.expect = unescape(value);
      } else if (opt == "--response") {
        o.response = unescape(value);
      } else if (opt == "--count") {
        if (!parseNumber(value, 1, 1000000, number)) return false;
        o.count = static_cast<int>(number);
      } else if (opt == "--host") {
        o.host = value;
      } else if (opt == "--port-file") {
        o.portFile = value;
      } else {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  vltssl::ProbeOptions options;
  if (!parse(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Trace output goes through printf and reports through std::cout, which shares stdout with it by
  // default. Line buffering lets each finished line appear at once even when the output is a pipe
  // or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return options.server ? vltssl::runServer(options, std::cout) : vltssl::runClient(options, std::cout);
}
