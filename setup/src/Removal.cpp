/*
 * Runs the removal from confirmation to final message. The plug-ins are unregistered first, then
 * the libraries and configuration files are deleted, then the uninstall entry goes. A failed step
 * does not stop the later ones; it clears a flag that picks the closing message.
 */
#include "Removal.h"

#include <windows.h>

#include <string>

#include "FindHandle.h"
#include "Folders.h"
#include "Messages.h"
#include "ProgressDialog.h"
#include "Product.h"
#include "Registration.h"
#include "UninstallEntry.h"
#include "resource.h"

namespace omk::setup {

namespace {

bool unregisterPlugins(const std::string &libraries) {
  bool complete = true;
  for (const char *name : registrationList()) {
    // False means the library did not load; one that loads but lacks the entry point still counts
    // as unregistered.
    if (!callRegistration(libraries + "\\" + name, RegistrationCall::kUnregister, false)) {
      showMessage(IDS_CONTROL_FAILED);
      complete = false;
    }
  }
  return complete;
}

bool deleteLibraries(const std::string &libraries) {
  bool complete = true;
  for (const char *name : copyList()) {
    // A listed file that is already missing fails here too, so it also makes the removal
    // incomplete.
    if (!DeleteFileA((libraries + "\\" + name).c_str())) complete = false;
  }
  RemoveDirectoryA(libraries.c_str());
  return complete;
}

// The configuration folder's own files; its subfolders stay.
bool deleteConfiguration(const std::string &config) {
  bool complete = true;
  WIN32_FIND_DATAA entry{};
  {
    // The inner block ends the search before RemoveDirectoryA, because an open search handle keeps
    // the folder in use.
    FindHandle search(FindFirstFileA((config + "\\*.*").c_str(), &entry));
    if (search.valid()) {
      do {
        // This also passes over "." and ".."; `continue` jumps to the loop condition, so the next
        // entry is still fetched.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        if (!DeleteFileA((config + "\\" + entry.cFileName).c_str())) complete = false;
      } while (FindNextFileA(search.get(), &entry));
    }
  }
  RemoveDirectoryA(config.c_str());
  return complete;
}

}  // namespace

int runRemoval(RemovalMode mode) {
  if (mode == RemovalMode::kAsked && showMessage(IDS_CONFIRM_REMOVAL, MB_YESNO) != IDYES) return 0;

  ProgressDialog dialog;
  std::string windows;
  if (!windowsDirectory(windows)) {
    showMessage(IDS_WINDOWS_ONLY);
    return -1;
  }
  dialog.status(IDS_PREPARE_REMOVAL);
  dialog.status(IDS_UNREGISTERING_CONTROLS);
  dialog.status(IDS_REMOVING_REGISTRY);

  const std::string folder = installFolder(programFilesFolder(windows));
  const std::string libraries = folder + "\\dll";
  // Must come before deleteLibraries: unregistering runs code inside the files deleted there.
  bool complete = unregisterPlugins(libraries);

  dialog.status(IDS_DELETING_FILES);
  // The call stands left of `&&` so that it runs even when `complete` is already false.
  complete = deleteLibraries(libraries) && complete;
  complete = deleteConfiguration(folder + "\\config") && complete;

  dialog.status(IDS_DELETING_UNINSTALL_ENTRY);
  removeUninstallEntry();

  dialog.status(IDS_REMOVED);
  if (mode == RemovalMode::kAsked) showMessage(complete ? IDS_REMOVED : IDS_FILES_LEFT);
  dialog.close();
  return 0;
}

}  // namespace omk::setup
