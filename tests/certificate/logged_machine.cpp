/*
 * Writes a configuration with the wanted log level into the private folder of a temporary machine
 * profile, then reads back what the core logs there. The folder is resolved once, in the
 * constructor, and the readers find the log through it.
 */
#include "logged_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "OMKUtil.h"
#include "platform/paths.h"

namespace omk::test {

LoggedMachine::LoggedMachine(int logLevel) {
  const std::string privatePath = OMKUtil::getPrivatePath();
  EXPECT_FALSE(privatePath.empty());
  EXPECT_TRUE(platform::hostPath(privatePath, privateFolder_));
  std::filesystem::create_directories(privateFolder_ + "/config");
  std::ofstream(privateFolder_ + "/config/ommica.cfg") << "LogLevel=" << logLevel << "\n";
}

std::string LoggedMachine::log() const {
  std::string all;
  const std::filesystem::path folder = privateFolder_ + "/log";
  // Before the first log line there may be no folder, and iterating a missing one would throw.
  if (!std::filesystem::exists(folder)) return all;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

int LoggedMachine::countLines(const std::string &needle) const {
  std::istringstream lines(log());
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // A line holding the needle twice still counts once.
    if (line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

}  // namespace omk::test
