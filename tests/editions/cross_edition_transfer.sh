#!/usr/bin/env bash
# One certificate crosses between the editions byte for byte, both ways, through omk-relay on Linux:
# ommica.exe under Wine uploads and ommica on Linux downloads, then the other way round. The
# subjects carry Korean names, which the Windows edition reads at code page 949 and names its
# folders with: the folder a set lands in is the same on both machines.
# Usage: cross_edition_transfer.sh WINDOWS_PROGRAMS WINDOWS_DIST LINUX_BUILD
set -euo pipefail
win_bin=$1 win_dist=$2 linux=$3
# shellcheck source=../../scripts/relay-port.sh
. "$(dirname "$0")/../../scripts/relay-port.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/omk-editions-XXXXXX")
relay_pid=
finish() {
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "cross-edition transfer: $*" >&2; exit 1; }
password='a1234567!'

wine_ommica() { OMMICA_INSTALL_DIR=$(winepath -w "$win_dist") wine "$win_bin/ommica.exe" "$@"; }
linux_ommica() { OMMICA_HOME=$work/linux OMMICA_INSTALL_DIR=$linux/dist "$linux/tools/ommica/ommica" "$@"; }

# The Linux machine: drive C in the work folder. The Windows machine is the test prefix itself;
# ommica.exe keeps its private files in a folder of this test's own.
mkdir -p "$work/linux/drive_c" "$work/windows-home"
printf '[windows]\nuser = lee\n[drives]\nC = fixed, %s\nauto = no\n' "$work/linux/drive_c" >"$work/linux/machine.conf"
export OMMICA_HOME
OMMICA_HOME=$(winepath -w "$work/windows-home")
windows_user=$(winepath -u "$(wine cmd /c 'echo %USERPROFILE%' | tr -d '\r')")
[ -d "$windows_user" ] || fail "no user profile folder in the prefix"

"$linux/relay/omk-relay" --listen 127.0.0.1:0 --data "$work/relay" 2>"$work/relay.log" &
relay_pid=$!
port=$(relay_port "$work/relay.log" "$relay_pid")
[ -n "$port" ] || { cat "$work/relay.log" >&2; fail "the relay did not start"; }
relay=http://127.0.0.1:$port

code_of() { sed -n 's/.*Authentication code: *\([0-9A-Za-z]*\).*/\1/p'; }
set_folder() { find "$1" -name signCert.der -printf '%h\n' | head -n 1; }
same_set() {
  for f in signCert.der signPri.key; do
    cmp "$1/$f" "$2/$f" || fail "$f differs between $1 and $2"
  done
  [ "$(basename "$1")" = "$(basename "$2")" ] || fail "the set's folder is named $(basename "$2"), not $(basename "$1")"
}

# Windows -> Linux (the local disk of the prefix's user, the local disk of the Linux machine).
# The generator's default name, 홍길동: a Korean name given on the command line would reach it in
# the ANSI code page.
wine "$win_bin/omk-fixture.exe" --local --password "$password" --ou Windows >/dev/null
from=$(find "$windows_user" -path "*cn=홍길동*Windows*" -name signCert.der -printf '%h\n' | head -n 1)
[ -n "$from" ] || fail "omk-fixture.exe wrote no certificate below the Windows user profile"
out=$(printf '%s\n' "$password" | wine_ommica upload --relay "$relay" "$(winepath -w "$from")" --password-stdin)
code=$(printf '%s\n' "$out" | code_of)
[ -n "$code" ] || fail "no code from ommica.exe upload: $out"
linux_ommica download --relay "$relay" --code "$code" --media 0 >/dev/null
to=$(set_folder "$work/linux/drive_c")
[ -n "$to" ] || fail "ommica download saved nothing on Linux"
same_set "$from" "$to"

# Linux -> Windows.
OMMICA_HOME=$work/linux "$linux/tools/omk-fixture/omk-fixture" --drive C --password "$password" --name 김철수 \
  --ou Linux >/dev/null
from=$(find "$work/linux/drive_c" -path "*cn=김철수*Linux*" -name signCert.der -printf '%h\n' | head -n 1)
[ -n "$from" ] || fail "omk-fixture wrote no second certificate"
out=$(printf '%s\n' "$password" | linux_ommica upload --relay "$relay" "$from" --password-stdin)
code=$(printf '%s\n' "$out" | code_of)
[ -n "$code" ] || fail "no code from ommica upload: $out"
wine_ommica download --relay "$relay" --code "$code" --media 0 >/dev/null
to=$(find "$windows_user" -path "*cn=김철수*Linux*" -name signCert.der -printf '%h\n' | head -n 1)
[ -n "$to" ] || fail "ommica.exe download saved nothing below the Windows user profile"
same_set "$from" "$to"
echo "cross-edition transfer: both certificates crossed byte for byte, into folders of the same names"
