#!/usr/bin/env bash
# A screenshot of the installer's progress dialog as it finishes, for the README: OMKSetup.exe runs
# from the Windows build's distribution folder in a Wine prefix of its own on an Xvfb display, and
# ImageMagick's `import` takes the dialog's window while the final message box (moved aside) is up.
# Packages: xvfb (scripts/bootstrap.sh) and imagemagick (installed here when missing).
# Usage: scripts/setup-screenshot.sh [BUILD_DIR] [PNG]   (defaults build/windows, docs/setup-progress.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
png=$(realpath -m "${2:-$root/docs/setup-progress.png}")
OMK_EXTRA_PACKAGES=imagemagick "$root/scripts/bootstrap.sh"
[ -f "$build/dist/OMKSetup.exe" ] || { echo "no distribution in $build/dist: run scripts/build-windows.sh" >&2; exit 1; }

WORK=$build/setup-screenshot HELPER=$build/lib/setup_answer.exe
. "$root/tests/setup/wine_session.sh"
session_start
# Wine draws the windows' frames and captions itself: the virtual display has no window manager.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

marker=$WORK/shot-taken
wine "$HELPER" "wait:Z:${marker//\//\\}" 9:ok >"$WORK/answer.out" 2>&1 </dev/null &
helper=$!
(cd "$build/dist" && wine ./OMKSetup.exe </dev/null >/dev/null 2>&1) &
setup=$!
for _ in $(seq 600); do
  grep -q '^seen 9' "$WORK/answer.out" && break
  sleep 0.1
done
grep -q '^seen 9' "$WORK/answer.out" || { echo "the installer's final message did not come" >&2; exit 1; }
sleep 1
mkdir -p "$(dirname "$png")"
import -display "$DISPLAY" -window "Install Ommica" "$png"
touch "$marker"
wait "$helper" "$setup"
echo "setup-screenshot: $png"
