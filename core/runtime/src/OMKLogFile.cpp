/*
 * Appends log lines to one monthly file, which the threads of the process share through a mutex.
 * The constructor calls open() once, and writeLine calls it again under m_mutex when the level is
 * OMK_LOG_ERROR and the file is still closed. open() hands its code back instead of recording it,
 * and both callers pass that code to recordOpenFailure, writeLine only after it has let go of the
 * mutex.
 */
#include "OMKLogFile.h"

#include <cstdio>
#include <string>

#include "OMKErrorCodes.h"
#include "OMKPrivatePath.h"
#include "platform/platform.h"

namespace {

// One level of folder, created when missing; false when it is still missing afterwards.
bool ensureFolder(const std::string &folder) {
  // The second existence test covers a folder that someone else makes between the first test and
  // makeDirectory: the creation then fails although the folder is there.
  return platform::fileExists(folder) || platform::makeDirectory(folder) ||
         platform::fileExists(folder);
}

}  // namespace

OMKLogger &OMKLogger::instance() {
  // Never destroyed: lines may still be written while the process ends.
  static OMKLogger *const logger = new OMKLogger;
  return *logger;
}

OMKLogger::OMKLogger() : m_errorState(getErrorState()), m_config(getConfig()) {
  recordOpenFailure(open());
}

void OMKLogger::recordOpenFailure(int code) {
  if (code == 0) return;
  // The -1 for an oversized file that could not be deleted is no error code, so
  // OMK_ERR_LOG_INITIALIZE alone is recorded for it.
  if (code > 0) setError(m_errorState, code);
  setError(m_errorState, OMK_ERR_LOG_INITIALIZE);
}

int OMKLogger::open() {
  if (loadLogLevel(*m_config) < 0) return 0;
  std::string folder;
  if (const int code = findPrivatePath(folder); code != 0) return code;
  if (!ensureFolder(folder)) return OMK_ERR_LOG_MAKE_DIRECTORY;
  folder += "\\log";
  const platform::LocalTime now = platform::localTime();
  // The private folder has to come first, because ensureFolder makes a single level.
  if (!ensureFolder(folder)) return OMK_ERR_LOG_MAKE_DIRECTORY;
  const std::string name = folder + "\\" + monthlyFileName(now);
  std::u16string wide;
  if (!platform::ansiToWide(name, wide)) return OMK_ERR_ENCODE_WIDECHAR;
  platform::FileInfo info;
  // Tested only before opening, so a file already open may grow past the limit. At exactly
  // 100000000 bytes the file is deleted and "ab" creates it empty; at 99999999 it is appended to.
  if (platform::statFile(name, info) && info.size >= kMaxFileBytes && !platform::removeFile(name)) {
    return -1;
  }
  // A file that cannot be opened is not reported: the lines are lost.
  m_file = platform::File::open(name, "ab");
  return 0;
}

void OMKLogger::writeLine(OMKLogLevel level, const std::string &message) {
  const uint32_t thread = platform::threadId();
  const platform::LocalTime now = platform::localTime();
  // The whole line is built before the lock is taken, which keeps the locked part down to the
  // write itself.
  std::string line = linePrefix(platform::processId(), thread, now, level);
  line += message;
  line += '\n';
  int openFailure = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // At any other level a closed file stays closed and the line is dropped.
    if (loadLogLevel(*m_config) == OMK_LOG_ERROR && !m_file) openFailure = open();
    if (m_file) {
      std::fwrite(line.data(), 1, line.size(), m_file.get());
      // Flushed line by line, so a process that dies later does not take buffered lines with it.
      std::fflush(m_file.get());
    }
  }
  // Recorded once the lock is released: the error record is another lock.
  recordOpenFailure(openFailure);
}

std::string OMKLogger::monthlyFileName(const platform::LocalTime &time) {
  char name[32];
  std::snprintf(name, sizeof name, "OmmicaLog-%4d-%02d", time.year, time.month);
  return name;
}

std::string OMKLogger::linePrefix(uint32_t process, uint32_t thread, const platform::LocalTime &time,
                                  OMKLogLevel level) {
  char prefix[128];
  std::snprintf(prefix, sizeof prefix, "[%u][%u][%4d-%02d-%02d %02d:%02d:%02d][%s]", process, thread,
                time.year, time.month, time.day, time.hour, time.minute, time.second,
                logLevelName(level));
  return prefix;
}
