// The process's log writer: the monthly file in the private folder's "log" folder, opened when the
// writer is created (or, at log level 1, by the first line that finds it closed) and kept open
// until the process ends.
#pragma once

#include <mutex>
#include <string>

#include "OMKConfig.h"
#include "OMKErrorState.h"
#include "OMKLogger.h"
#include "platform/files.h"
#include "platform/process.h"

class OMKLogger {
 public:
  // A file this large or larger is started afresh when a process opens it.
  static constexpr uint64_t kMaxFileBytes = 100000000;

  // The one writer of the process, created at the first call; OMK_ERR_LOG_INITIALIZE is recorded when the file
  // cannot be opened then.
  static OMKLogger &instance();

  // Writes one line: the prefix of process, thread, local time and level name, then `message`.
  // Safe from any thread: lines of two threads never mix.
  void writeLine(OMKLogLevel level, const std::string &message);

  // The file of the month of `time`: "OmmicaLog-2010-03".
  static std::string monthlyFileName(const platform::LocalTime &time);
  // The start of a line: "[process][thread][2010-03-05 07:08:09][LEVEL]".
  static std::string linePrefix(uint32_t process, uint32_t thread, const platform::LocalTime &time,
                                OMKLogLevel level);

 private:
  OMKLogger();
  // 0 when the file is open or not wanted (logLevel < 0); otherwise the code to record
  // (OMK_ERR_ENCODE_MULTIBYTE, OMK_ERR_FS_SYSTEM_DIRECTORY, OMK_ERR_LOG_MAKE_DIRECTORY,
  // OMK_ERR_ENCODE_WIDECHAR) or -1 when an oversized file could not be deleted. Records nothing
  // itself, so it runs under m_mutex without calling into the error record.
  int open();
  // Records what open() returned: its own code, then OMK_ERR_LOG_INITIALIZE; nothing for 0.
  void recordOpenFailure(int code);

  OMKErrorState *m_errorState;
  OMKConfig *m_config;
  std::mutex m_mutex;  // guards m_file
  platform::File m_file;
};
