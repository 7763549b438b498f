// Translation of Windows-style paths to host paths.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The one translation function. "X:\..." (either separator) starts at the drive's host folder, or
// at the longest matching [links] prefix; empty and "." components are skipped; ".." removes the
// previous component and never climbs above the drive root (or link target); each component
// matches an existing entry by exact name first, else the first entry equal without regard to
// ASCII case; a missing component keeps its spelling. Symbolic links on the way are resolved; one
// that leads out of the drive's host folder or link target makes the path fail. A path without a
// drive letter is relative to the current folder; a path starting with "/" is a host path already
// (tools and tests). False for an unmapped drive letter, a drive slot without a medium, an empty
// path, a link leading out or a loop of links.
bool hostPath(std::string_view windowsPath, std::string &out);

}  // namespace platform
