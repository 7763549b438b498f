// The process-wide configuration, read once from <private folder>\config\ommica.cfg.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct OMKConfig {
  int32_t logLevel = -1;    // highest level written; -1: nothing is written
  std::string privatePath;  // the private folder, computed when the record is created
};

// The one record of the process; the first call computes the private folder and reads the
// configuration file (a missing or unreadable file leaves logLevel at -1 and writes one message
// to the standard error stream).
OMKConfig *getConfig();

// The log level that the text of a configuration file sets, starting from `logLevel`: the text is
// taken in reads of at most 511 characters (a longer line counts as several), reads holding "#"
// are skipped, and each "LogLevel" read with a non-empty value after its "=" sets the level to
// that value's leading decimal number. Exposed so the rules can be checked without files.
int32_t parseConfigLogLevel(std::string_view content, int32_t logLevel = -1);
