// Resource identifiers of OMKActiveX.dll, shared by the resource script and the code.
#pragma once

#define IDS_PROJNAME 100
#define IDS_ELEVATION_DISPLAY_NAME 101
#define IDB_OMKCTRL 102

#ifdef __cplusplus
namespace omkax {
inline constexpr int kAppIdScript = 101;
inline constexpr int kClassScript = 103;
}  // namespace omkax
#endif
