// The process-wide configuration, read once from <private folder>\config\ommica.cfg.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

struct OMKConfig {
  // Highest level written; -1: nothing is written. Read and set through loadLogLevel / storeLogLevel.
  alignas(std::atomic_ref<int32_t>::required_alignment) int32_t logLevel = -1;
  std::string privatePath;  // the private folder, computed when the record is created
};

// The one record of the process; the first call computes the private folder and reads the
// configuration file. A missing or unreadable file leaves logLevel at -1; in the process that made
// the machine profile it also writes one message to the standard error stream.
OMKConfig *getConfig();

// While one lives, getConfig() answers the record without reading the file (log level -1); the
// read happens when the last one goes. A host that installs the configuration holds it over the
// copy, so the first read sees the installed file.
class ConfigurationHold {
 public:
  ConfigurationHold();
  ~ConfigurationHold();
  ConfigurationHold(const ConfigurationHold &) = delete;
  ConfigurationHold &operator=(const ConfigurationHold &) = delete;
};

// The log level as threads that log read it and the log switch sets it, while others log.
inline int32_t loadLogLevel(OMKConfig &config) {
  return std::atomic_ref<int32_t>(config.logLevel).load(std::memory_order_relaxed);
}
inline void storeLogLevel(OMKConfig &config, int32_t level) {
  std::atomic_ref<int32_t>(config.logLevel).store(level, std::memory_order_relaxed);
}

// The log level that the text of a configuration file sets, starting from `logLevel`: the text is
// taken in reads of at most 511 characters (a longer line counts as several), reads holding "#"
// are skipped, and each "LogLevel" read with a non-empty value after its "=" sets the level to
// that value's leading decimal number. Exposed so the rules can be checked without files.
int32_t parseConfigLogLevel(std::string_view content, int32_t logLevel = -1);
