// Exported utilities of the core: the private folder, the operating-system query and the switch
// that turns error logging on. (The utility cryptography adds its members to this class.)
#pragma once

#include <string>

#include "OMKConfig.h"
#include "OMKErrorState.h"
#include "omk_export.h"

class OMK_EXPORT OMKUtil {
 public:
  OMKUtil();
  OMKUtil(const OMKUtil &) = default;
  OMKUtil &operator=(const OMKUtil &) = default;
  ~OMKUtil();

  // The per-user private folder, computed on each call and never created:
  //   Windows 6 or later: %UserProfile%\AppData\LocalLow\Brennic\.brennic
  //   earlier:            <system drive>\Program Files\Brennic\Ommica
  // An empty text on failure, with 450003 (profile not convertible) or 450902 (no system drive)
  // recorded.
  static std::string getPrivatePath();
  // True when the Windows major version is greater than 5.
  static bool isVista();
  // Sets the shared logLevel to 1 (ERROR); a log file not open yet is opened by the next FATAL or
  // ERROR line.
  void setErrorLogLevel();

 private:
  OMKErrorState *m_errorState;
  OMKConfig *m_config;
};
