// System, Windows and program-files folders from [windows] systemroot.
#include "machine.h"
#include "platform/folders.h"

namespace platform {

bool windowsDirectory(std::string &out) {
  auto p = detail::profile();
  if (p->systemRoot.empty()) return false;
  out = p->systemRoot;
  return true;
}

bool systemDirectory(std::string &out) {
  std::string root;
  if (!windowsDirectory(root)) return false;
  // windowsDirectory succeeds only with a non-empty root, so back() is valid here. "C:\Windows"
  // gives "C:\Windows\system32", and a bare drive root "D:\" gives "D:\system32" without a doubled
  // separator.
  if (root.back() != '\\') root.push_back('\\');
  out = root + "system32";
  return true;
}

std::string programFilesDirectory() {
  const char letter = detail::systemDriveLetter(*detail::profile());
  if (letter == 0) return {};
  return std::string(1, letter) + ":\\Program Files";
}

}  // namespace platform
