#include "OMKConfig.h"

#include <cctype>
#include <atomic>
#include <climits>
#include <mutex>
#include <cstdio>
#include <string>

#include "OMKPrivatePath.h"
#include "platform/platform.h"

namespace {

// One read of the configuration file holds at most this many characters.
constexpr size_t kReadChars = 511;
constexpr std::string_view kLogLevelKey = "LogLevel";

// The leading decimal number of a text as atoi reads it (blanks, then an optional sign), kept
// within the range of an int; 0 when there is none.
int32_t leadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

void applyRead(std::string_view read, int32_t &logLevel) {
  // A read is a C string: a NUL byte ends it.
  read = read.substr(0, read.find('\0'));
  if (read.find('#') != std::string_view::npos) return;
  if (read.find(kLogLevelKey) == std::string_view::npos) return;
  // The key's length is skipped from the start of the read, wherever the key stands.
  const std::string_view rest = read.substr(kLogLevelKey.size());
  const size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return;
  std::string_view value = rest.substr(equals + 1);
  value = value.substr(0, value.find('\n'));
  if (value.empty()) return;
  logLevel = leadingNumber(value);
}

void readConfiguration(OMKConfig &config) {
  const std::string path = config.privatePath + "\\config\\ommica.cfg";
  std::u16string wide;
  if (!platform::ansiToWide(path, wide)) {
    std::fputs("config file path failed\n", stderr);
    return;
  }
  // Without a private folder the path would name a file of the current folder: not ours.
  platform::File file = config.privatePath.empty() ? platform::File() : platform::File::open(path, "r");
  if (!file) {
    // A fresh profile has no configuration until one is installed: said once, when the profile is
    // made, not by every later process.
    if (platform::profileMade()) std::fprintf(stderr, "Ommica conf file open failed[%s]\n", path.c_str());
    return;
  }
  std::string content;
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, count);
  config.logLevel = parseConfigLogLevel(content, config.logLevel);
}

}  // namespace

int32_t parseConfigLogLevel(std::string_view content, int32_t logLevel) {
  // The file is read in text mode: CR LF is one line end.
  std::string text;
  text.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    text += content[i];
  }
  size_t start = 0;
  while (start < text.size()) {
    const size_t newline = text.find('\n', start);
    size_t end = newline == std::string::npos ? text.size() : newline + 1;
    if (end - start > kReadChars) end = start + kReadChars;
    applyRead(std::string_view(text).substr(start, end - start), logLevel);
    start = end;
  }
  return logLevel;
}

namespace {

// Holds of the file's read (ConfigurationHold) in force.
std::atomic<int> g_holds{0};
std::once_flag g_read;

OMKConfig &theRecord() {
  // Never destroyed: the log may still be written while the process ends.
  static OMKConfig *const config = [] {
    auto *created = new OMKConfig;
    if (privatePathOf(created->privatePath) != 0) created->privatePath.clear();
    return created;
  }();
  return *config;
}

}  // namespace

OMKConfig *getConfig() {
  OMKConfig &config = theRecord();
  if (g_holds.load() == 0) std::call_once(g_read, [&config] { readConfiguration(config); });
  return &config;
}

ConfigurationHold::ConfigurationHold() { ++g_holds; }

ConfigurationHold::~ConfigurationHold() {
  if (--g_holds == 0) getConfig();
}
