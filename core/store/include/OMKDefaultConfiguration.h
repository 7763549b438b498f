// Installs the default configuration folder into the user's private folder. It lives with the
// store because it is made of the store's folder operations (scan, makeDirectory, copy).
#pragma once

#include "omk_export.h"

// Given the installation folder (null: nothing to do, 0), copies its "config" folder into the
// private folder when the private folder has no "config" folder or no config\ommica.cfg.
// Returns 0 or the code of the failing folder operation (OMK_ERR_FS_STAT_FILE, OMK_ERR_FS_OPEN_DIRECTORY, OMK_ERR_FS_MAKE_DIRECTORY, OMK_ERR_FS_COPY_FILE, -1, or
// OMK_ERR_ENCODE_MULTIBYTE / OMK_ERR_FS_SYSTEM_DIRECTORY when the private folder cannot be computed).
OMK_EXPORT int installDefaultConfiguration(const char *installFolder);
