#!/usr/bin/env bash
# Builds the Windows edition (scripts/build-windows.sh) and runs its tests under Wine, in a prefix
# made afresh for the run in the build folder: a Korean locale (ANSI code page 949) and drives of
# every type Windows reports, as folders of the build linked through the prefix's dosdevices.
# Usage: scripts/test-windows.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OMK_WINDOWS_BUILD_DIR:-$root/build/windows}
started=$(date +%s)

"$root/scripts/build-windows.sh" "$build"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
if ! locale -a 2>/dev/null | grep -qix 'ko_KR.utf8'; then
  "${sudo_cmd[@]}" sed -i 's/^# *\(ko_KR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  "${sudo_cmd[@]}" locale-gen ko_KR.UTF-8 >/dev/null
fi

export WINEPREFIX=$build/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
export OMK_WINE_DRIVES=$build/wine-drives

# The drives: letter, the type Wine's drive configuration gives it, and the folder behind it.
drives=("e floppy removable" "f cdrom cdrom" "g network network" "h hd fixed")
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$OMK_WINE_DRIVES"
mkdir -p "$OMK_WINE_DRIVES"
wineboot -i >/dev/null 2>&1
for d in "${drives[@]}"; do
  read -r letter type folder <<<"$d"
  mkdir -p "$OMK_WINE_DRIVES/$folder"
  ln -sfn "$OMK_WINE_DRIVES/$folder" "$WINEPREFIX/dosdevices/$letter:"
  wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "$type" /f >/dev/null
done
# The mount manager reads the drive types when it starts: the next start of the prefix sees them.
wineserver -w
prepared=$(date +%s)

# One Wine server for the whole run, so each test program starts quickly; it ends with the script.
# Its system processes start now, detached from any output: started by a test program, they would
# hold that program's output pipe open and ctest would wait for them.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit >/dev/null 2>&1 </dev/null
cd "$build"
status=0
ctest --output-on-failure --parallel "$(nproc)" "$@" || status=$?
echo "test-windows: build and prefix $((prepared - started)) s, tests $(($(date +%s) - prepared)) s"
exit $status
