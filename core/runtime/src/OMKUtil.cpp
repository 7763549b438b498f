#include "OMKUtil.h"

#include "OMKErrorCodes.h"
#include "OMKLogger.h"
#include "OMKPrivatePath.h"
#include "OMKSystemFolders.h"
#include "platform/platform.h"

int findPrivatePath(std::string &out) {
  if (OMKUtil::isVista()) {
    std::string profile;
    if (!userProfileFolder(profile)) return OMK_ERR_ENCODE_MULTIBYTE;
    out = profile + "\\AppData\\LocalLow\\Brennic\\.brennic";
    return 0;
  }
  std::string drive;
  if (!systemDriveOf(drive)) return OMK_ERR_FS_SYSTEM_DIRECTORY;
  out = drive + "\\Program Files\\Brennic\\Ommica";
  return 0;
}

int privatePathOf(std::string &out) {
  const int code = findPrivatePath(out);
  if (code != 0) setError(getErrorState(), code);
  return code;
}

OMKUtil::OMKUtil() : m_errorState(getErrorState()), m_config(getConfig()) {}

OMKUtil::~OMKUtil() = default;

std::string OMKUtil::getPrivatePath() {
  std::string path;
  if (privatePathOf(path) != 0) return {};
  return path;
}

bool OMKUtil::isVista() {
  platform::OsVersion version;
  if (!platform::versionEx(version) && !platform::version(version)) return false;
  return version.major > 5;
}

void OMKUtil::setErrorLogLevel() { storeLogLevel(*m_config, OMK_LOG_ERROR); }
