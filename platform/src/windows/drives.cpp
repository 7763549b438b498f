// Drives as Windows reports them.
#include "platform/drives.h"

#include <cctype>

#include "wide.h"

namespace platform {
namespace {

// "X:\", "X:/" or "X:" as the root the API takes ("X:\"); empty for any other text.
std::wstring rootOf(std::string_view root) {
  if (root.size() < 2 || root.size() > 3 || root[1] != ':') return {};
  if (root.size() == 3 && root[2] != '\\' && root[2] != '/') return {};
  const int c = std::toupper(static_cast<unsigned char>(root[0]));
  if (c < 'A' || c > 'Z') return {};
  return {static_cast<wchar_t>(c), L':', L'\\'};
}

}  // namespace

uint32_t logicalDrives() { return static_cast<uint32_t>(::GetLogicalDrives()); }

int driveType(std::string_view root) {
  const std::wstring r = rootOf(root);
  return r.empty() ? kDriveNoRootDir : static_cast<int>(::GetDriveTypeW(r.c_str()));
}

bool volumeInformation(std::string_view root) {
  const std::wstring r = rootOf(root);
  if (r.empty()) return false;
  // A removable slot without a medium would otherwise ask the user to insert one.
  const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  DWORD serial = 0, maxComponent = 0, flags = 0;
  const BOOL ok = ::GetVolumeInformationW(r.c_str(), nullptr, 0, &serial, &maxComponent, &flags, nullptr, 0);
  ::SetErrorMode(previous);
  return ok != FALSE;
}

}  // namespace platform
