#include "OMKDefaultConfiguration.h"

#include <string>

#include "OMKConfig.h"
#include "OMKErrorCodes.h"
#include "OMKErrorState.h"
#include "OMKFileSystem.h"
#include "OMKUtil.h"
#include "VortaAcIO.h"

int installDefaultConfiguration(const char *installFolder) {
  if (installFolder == nullptr) return 0;
  // The copy's own steps log; the configuration is read once it is in place.
  const ConfigurationHold hold;
  const std::string source = std::string(installFolder) + "\\config";
  const std::string target = OMKUtil::getPrivatePath();
  // Without a private folder the target would be a folder of the current directory.
  if (target.empty()) return getErrorState()->lastCode;
  OMKFileSystem files;
  // The scan is the existence test: a missing folder records OMK_ERR_FS_STAT_FILE as part of the normal flow.
  if (OMKFileSystem probe; probe.scan(target + "\\config", -1) != 0) {
    if (const int code = files.makeDirectory(target); code != 0) return code;
    return files.copy(source, target);
  }
  VLT_FILE_STAT stat{};
  if (VLT_File_Stat((target + "\\config\\ommica.cfg").c_str(), &stat) != 0) {
    return files.copy(source, target);
  }
  return 0;
}
