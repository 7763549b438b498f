/*
 * Works out the private folder, tells whether the system's major version is above 5 and sets the
 * log level to error. The constructor and these methods run their bodies as lambdas handed to the
 * omkEdge wrappers. getPrivatePath goes through privatePathOf, which records a failure, to
 * findPrivatePath, which asks isVista which layout applies.
 */
#include "OMKUtil.h"

#include "OMKEdge.h"
#include "OMKErrorCodes.h"
#include "OMKLogger.h"
#include "OMKPrivatePath.h"
#include "OMKSystemFolders.h"
#include "platform/platform.h"

int findPrivatePath(std::string &out) {
  if (OMKUtil::isVista()) {
    std::string profile;
    if (!userProfileFolder(profile)) return OMK_ERR_ENCODE_MULTIBYTE;
    // Written only once the profile folder is known, so a failed call leaves the caller's text as
    // it was.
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

OMKUtil::OMKUtil() : m_errorState(getErrorState()), m_config(nullptr) {
  // m_config starts as null and is filled inside the wrapper; setErrorLogLevel fetches it again if
  // it is still null.
  omkEdgeVoid("OMKUtil::OMKUtil", [&] { m_config = getConfig(); });
}

OMKUtil::~OMKUtil() = default;

std::string OMKUtil::getPrivatePath() {
  return omkEdgeOr("OMKUtil::getPrivatePath", 0, std::string(), [&] {
    std::string path;
    // The caller sees a failure only as an empty string; the code is in the error record.
    if (privatePathOf(path) != 0) return std::string();
    return path;
  });
}

bool OMKUtil::isVista() {
  return omkEdgeOr("OMKUtil::isVista", 0, false, [&] {
    platform::OsVersion version;
    if (!platform::versionEx(version) && !platform::version(version)) return false;
    // Major version 6 gives true and 5 gives false.
    return version.major > 5;
  });
}

void OMKUtil::setErrorLogLevel() {
  omkEdgeVoid("OMKUtil::setErrorLogLevel", [&] {
    if (m_config == nullptr) m_config = getConfig();
    storeLogLevel(*m_config, OMK_LOG_ERROR);
  });
}
