/*
 * Builds the private folder's path as text, under the user's profile when the system's major
 * version is above 5 and under Program Files on the system drive otherwise; no folder is created
 * or tested here.
 */
#include "OMKPrivatePath.h"

#include "OMKErrorCodes.h"
#include "OMKErrorState.h"
#include "OMKSystemFolders.h"
#include "platform/platform.h"

bool isVistaOrLater() {
  platform::OsVersion version;
  // When both queries fail the system counts as an older one, and the Program Files path is
  // chosen.
  if (!platform::versionEx(version) && !platform::version(version)) return false;
  return version.major > 5;
}

int findPrivatePath(std::string &out) {
  if (isVistaOrLater()) {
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
