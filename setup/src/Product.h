// The names the installer works with: the product, its folder below Program Files, the files it
// copies and the plug-ins it registers.
#pragma once

#include <span>
#include <string>

namespace omk::setup {

inline constexpr char kProductName[] = "Ommica";
inline constexpr wchar_t kProductNameW[] = L"Ommica";
inline constexpr char kVendorFolder[] = "Brennic";
inline constexpr char kProgramName[] = "OMKSetup.exe";
inline constexpr char kUninstallKeyParent[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The libraries of the distribution's "dll" folder, in the order they are copied and deleted.
std::span<const char *const> copyList();
// The plug-ins whose registration entry points the installer calls, in order.
std::span<const char *const> registrationList();

// The installation folder below the given Program Files folder.
std::string installFolder(const std::string &programFiles);

}  // namespace omk::setup
