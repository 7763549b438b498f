// A machine profile whose configuration turns the core's log on, and the log it writes.
#pragma once

#include <string>

#include "machine_profile.h"

namespace omk::test {

class LoggedMachine {
 public:
  // Writes <private folder>\config\ommica.cfg with "LogLevel=<logLevel>".
  explicit LoggedMachine(int logLevel = 1);

  // Everything this process logged so far (the month's file in <private folder>\log).
  std::string log() const;
  // The log lines that contain `needle`.
  int countLines(const std::string &needle) const;

  MachineProfile profile;

 private:
  std::string privateFolder_;  // host path
};

}  // namespace omk::test
