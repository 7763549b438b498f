/*
 * Fills AgentOptions from the text of agent.conf and from command-line words. Both readers pass
 * their values to setListen and addOrigin, so a setting obeys the same rules in either place. A
 * later listen address replaces an earlier one, while origins add up. Reading stops at the first
 * fault, and settings applied before it remain in options.
 */
#include "options.h"

#include <charconv>

#include "access_policy.h"
#include "omk/arguments.h"

namespace agent {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Only the IPv4 loopback is offered: the agent is reachable from this machine alone.
bool setListen(std::string_view value, AgentOptions &options, std::string &error) {
  size_t colon = value.rfind(':');
  std::string_view host = colon == std::string_view::npos ? std::string_view() : value.substr(0, colon);
  std::string_view digits = colon == std::string_view::npos ? value : value.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // from_chars stops at the first non-digit, so the check on end is what refuses "80x". A value
  // without a colon leaves host empty and fails here as well.
  if (host != "127.0.0.1" || digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      port > 65535) {
    error = "--listen takes 127.0.0.1:PORT, not \"" + std::string(value) + "\"";
    return false;
  }
  options.host = std::string(host);
  options.port = static_cast<uint16_t>(port);
  return true;
}

bool addOrigin(std::string_view value, AgentOptions &options, std::string &error) {
  // Stored in normalised form, as allowedOrigins promises; an origin that cannot be normalised is
  // not added.
  auto origin = normalizeOrigin(value);
  if (!origin) {
    error = "not an origin (scheme://host[:port]): \"" + std::string(value) + "\"";
    return false;
  }
  options.allowedOrigins.push_back(*origin);
  return true;
}

}  // namespace

bool readAgentConfig(std::string_view text, AgentOptions &options, std::string &error) {
  int lineNumber = 0;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    ++lineNumber;
    // The cut comes before the split at '=', so a '#' inside a value also starts a comment.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    std::string_view key = eq == std::string_view::npos ? line : trim(line.substr(0, eq));
    // A line without '=' is all key with an empty value: a bare "listen" is a known setting, but
    // setListen refuses it.
    std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(line.substr(eq + 1));
    std::string why;
    bool ok = false;
    if (key == "listen") {
      ok = setListen(value, options, why);
    } else if (key == "allow-origin") {
      ok = addOrigin(value, options, why);
    } else {
      why = "unknown setting \"" + std::string(key) + "\"";
    }
    if (!ok) {
      error = "agent.conf line " + std::to_string(lineNumber) + ": " + why;
      return false;
    }
  }
  return true;
}

bool parseAgentArguments(const std::vector<std::string> &args, AgentOptions &options, std::string &error) {
  const std::vector<omk::cli::Word> words = omk::cli::readWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const omk::cli::Word &word = words[i];
    const std::string &arg = word.text;
    if (!word.operand && (arg == "--help" || arg == "-h")) {
      // Parsing goes on after this, so a bad argument further along still makes the call fail.
      options.help = true;
      continue;
    }
    if (!word.operand && arg == "--version") {
      options.version = true;
      continue;
    }
    if (word.operand || (arg != "--listen" && arg != "--allow-origin")) {
      error = "unknown argument \"" + arg + "\"";
      return false;
    }
    if (i + 1 == words.size()) {
      error = arg + " needs a value";
      return false;
    }
    // The next word is taken as the value whatever it looks like, and the increment keeps the loop
    // from reading it again as an option.
    const std::string &value = words[++i].text;
    if (!(arg == "--listen" ? setListen(value, options, error) : addOrigin(value, options, error))) return false;
  }
  return true;
}

}  // namespace agent
