/*
 * Writes the log configuration of a profile and reads back the monthly log. Windows paths are
 * turned into host paths by hostOf, so ordinary file streams can open them. loggedLines strips the
 * lines of logFileLines, which asks monthlyLogFile for the name on each call; after the turn of a
 * month the next call therefore looks at the new file.
 */
#include "log_lines.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/process.h"

namespace omk::test {
namespace {

std::string hostOf(const std::string &windowsPath) {
  std::string host;
  if (!platform::hostPath(windowsPath, host)) throw std::runtime_error("no host path for " + windowsPath);
  return host;
}

}  // namespace

void configureLog(const std::string &privateFolder, const std::string &content) {
  const std::string folder = hostOf(privateFolder + "\\config");
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the caller goes on. An existing file is replaced.
  std::ofstream(folder + "/ommica.cfg") << content;
}

std::string monthlyLogFile(const std::string &privateFolder) {
  const platform::LocalTime now = platform::localTime();
  char name[32];
  std::snprintf(name, sizeof name, "OmmicaLog-%4d-%02d", now.year, now.month);
  return hostOf(privateFolder + "\\log\\" + name);
}

// A log file that does not exist gives no lines and no error.
std::vector<std::string> logFileLines(const std::string &privateFolder) {
  std::vector<std::string> lines;
  std::ifstream in(monthlyLogFile(privateFolder));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string withoutPrefix(const std::string &line) {
  // "[12][34][2024-05-06 07:08:09][INFO] text" becomes "[INFO] text". A line that does not begin
  // this way is returned unchanged.
  static const std::regex kPrefix(R"(^\[\d+\]\[\d+\]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\])");
  return std::regex_replace(line, kPrefix, "", std::regex_constants::format_first_only);
}

std::vector<std::string> loggedLines(const std::string &privateFolder) {
  std::vector<std::string> lines = logFileLines(privateFolder);
  for (std::string &line : lines) line = withoutPrefix(line);
  return lines;
}

}  // namespace omk::test
