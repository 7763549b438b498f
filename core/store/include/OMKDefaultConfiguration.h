// Installs the default configuration folder into the user's private folder. It lives with the
// store because it is made of the store's folder operations (scan, makeDirectory, copy).
#pragma once

// Given the installation folder (null: nothing to do, 0), copies its "config" folder into the
// private folder when the private folder has no "config" folder or no config\ommica.cfg.
// Returns 0 or the code of the failing folder operation (450904, 450903, 450905, 450908, -1, or
// 450003 / 450902 when the private folder cannot be computed).
int installDefaultConfiguration(const char *installFolder);
