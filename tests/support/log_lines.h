// The core's monthly log file as the tests read it.
//
//   configureLog(kPrivate, "LogLevel=2\n");          // before the first line of the process
//   std::vector<std::string> lines = loggedLines(kPrivate);
//   // "[INFO][OMKFileSystem.cpp][120][OMKFileSystem::scan] [Fail to stat file][E:\nothing]"
#pragma once

#include <string>
#include <vector>

namespace omk::test {

// Writes <privateFolder>\config\ommica.cfg (privateFolder is a Windows path of the profile).
void configureLog(const std::string &privateFolder, const std::string &content);

// The host path of this month's file <privateFolder>\log\OmmicaLog-YYYY-MM.
std::string monthlyLogFile(const std::string &privateFolder);

// The lines of that file as written.
std::vector<std::string> logFileLines(const std::string &privateFolder);

// A line without its process, thread and time parts: "[LEVEL][file][line][Class::method] text".
std::string withoutPrefix(const std::string &line);

// The lines of that file, each without its process, thread and time parts.
std::vector<std::string> loggedLines(const std::string &privateFolder);

}  // namespace omk::test
