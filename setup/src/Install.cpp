/*
 * Runs the installation as a fixed sequence: check the distribution, create folders, copy files,
 * register plug-ins, write the uninstall entry. Each step relies on the ones before it, and the
 * first fatal failure ends the sequence. The outcome then decides whether runInstallation calls
 * the silent removal. Source paths are relative, so the current directory must be the distribution
 * folder.
 */
#include "Install.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "FileCopy.h"
#include "FolderCopy.h"
#include "Folders.h"
#include "Messages.h"
#include "ProgressDialog.h"
#include "Product.h"
#include "Registration.h"
#include "Removal.h"
#include "UninstallEntry.h"
#include "resource.h"

namespace omk::setup {

namespace {

// kStopped means that nothing has been created yet, so there is nothing to remove; kFailed leads
// to removal.
enum class Outcome { kDone, kFailed, kStopped };

bool distributionComplete() {
  for (const char *name : copyList()) {
    if (!fileExists(std::string("dll\\") + name)) return false;
  }
  return true;
}

std::string currentDirectory() {
  // With a zero size the call returns the length including the terminator, the second call the
  // length without it: for "C:\cd" 6, then 5.
  std::string buffer(GetCurrentDirectoryA(0, nullptr), '\0');
  buffer.resize(GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data()));
  return buffer;
}

bool ensureFolderOrSay(const std::string &path, const char *name) {
  if (ensureFolder(path)) return true;
  showMessage(loadText(IDS_FOLDER_FAILED, widen(name)));
  return false;
}

bool copyLibraries(const std::string &folder) {
  for (const char *name : copyList()) {
    // False here means the user cancelled, since copyWithRetry keeps asking while a copy fails.
    if (!copyWithRetry(std::string("dll\\") + name, folder + "\\dll\\" + name)) return false;
  }
  return copyWithRetry(kProgramName, folder + "\\" + kProgramName);
}

bool registerPlugins(const std::string &libraries) {
  for (const char *name : registrationList()) {
    // Stops at the first plug-in that fails; those registered before it are left to the removal
    // that follows kFailed.
    if (!callRegistration(libraries + "\\" + name, RegistrationCall::kRegister, true)) {
      showMessage(IDS_CONTROL_FAILED);
      return false;
    }
  }
  return true;
}

Outcome install(ProgressDialog &dialog) {
  dialog.status(IDS_CREATING_FOLDERS);
  std::string windows;
  if (!windowsDirectory(windows)) {
    showMessage(IDS_WINDOWS_ONLY);
    return Outcome::kStopped;
  }
  const std::string programFiles = programFilesFolder(windows);
  const std::string vendor = programFiles + "\\" + kVendorFolder;
  const std::string folder = installFolder(programFiles);
  // Parent before child, because ensureFolder creates one level at a time.
  if (!ensureFolderOrSay(programFiles, "Program Files") || !ensureFolderOrSay(vendor, kVendorFolder) ||
      !ensureFolderOrSay(folder, kProductName)) {
    return Outcome::kFailed;
  }

  dialog.status(IDS_COPYING_FILES);
  if (!ensureFolderOrSay(folder + "\\dll", "dll") || !copyLibraries(folder)) return Outcome::kFailed;

  dialog.status(IDS_REGISTERING_CONTROLS);
  // copyFolder expects its target to exist.
  if (!ensureFolderOrSay(folder + "\\config", "config")) return Outcome::kFailed;
  // Its result is not examined: a configuration file that cannot be copied does not undo the installation.
  copyFolder(currentDirectory() + "\\config", folder + "\\config");

  dialog.status(IDS_INSTALLING_RESOURCES);
  dialog.status(IDS_REGISTERING_CONTROLS);
  // The installed copies are registered, not those of the distribution, so this must follow
  // copyLibraries.
  if (!registerPlugins(folder + "\\dll")) return Outcome::kFailed;

  dialog.status(IDS_WRITING_UNINSTALL_ENTRY);
  // Without the entry the product works but cannot be removed from the list of programs: ask.
  if (!writeUninstallEntry(folder) && showMessage(IDS_UNINSTALL_ENTRY_FAILED, MB_YESNO) != IDYES) return Outcome::kFailed;

  dialog.status(IDS_INSTALLED);
  showMessage(IDS_INSTALLED);
  return Outcome::kDone;
}

}  // namespace

int runInstallation() {
  // Registers the progress bar's window class, which has to exist before a dialog can use it.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  if (!distributionComplete()) {
    showMessage(IDS_DISTRIBUTION_INCOMPLETE);
    return -1;
  }
  ProgressDialog dialog;
  const Outcome outcome = install(dialog);
  // Closed before the removal starts.
  dialog.close();
  if (outcome == Outcome::kDone) return 0;
  if (outcome == Outcome::kFailed) runRemoval(RemovalMode::kSilent);
  return -1;
}

}  // namespace omk::setup
