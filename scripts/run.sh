#!/usr/bin/env bash
# Installs what is missing and builds the programs. Without arguments it runs the main job: a
# certificate moved between two machine profiles through a relay on a loopback port, each step
# printed. With arguments it runs the ommica command line with them.
# Usage: scripts/run.sh [ommica arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OMK_BUILD_DIR:-$root/build/release}

"$root/scripts/bootstrap.sh"

# A compiler cache, when the machine has one, makes rebuilds of unchanged files free.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMK_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target ommica omk-fixture omk-relay omk-surrogate >/dev/null

# The build's distribution folder stands for the installation: its config folder is installed into
# the user's private folder on first use.
export OMMICA_INSTALL_DIR=${OMMICA_INSTALL_DIR:-$build/dist}
# Likewise the elevated save's surrogate process.
export OMMICA_SURROGATE=${OMMICA_SURROGATE:-$build/lib/omk-surrogate}
ommica=$build/tools/ommica/ommica
if [ $# -gt 0 ]; then
  exec "$ommica" "$@"
fi

# --- The main job ---------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/ommica-job-XXXXXX")
relay_pid=
finish() {
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

step() { printf '\n== %s\n' "$*"; }
# shellcheck source=relay-port.sh
. "$root/scripts/relay-port.sh"

# A machine profile of its own: drive C in the job's folder, nothing of the real home folder.
make_machine() {
  local home=$1 user=$2
  mkdir -p "$home/drive_c"
  cat >"$home/machine.conf" <<CONF
[windows]
version = 6.1
user = $user
systemroot = C:\\Windows
[drives]
C = fixed, $home/drive_c
auto = no
CONF
}

first=$work/first-machine
second=$work/second-machine
password='a1234567!'

step "1. Two machines: $first (user kim) and $second (user lee)"
make_machine "$first" kim
make_machine "$second" lee

step "2. A relay on a loopback port, storing in SQLite under $work/relay"
"$build/relay/omk-relay" --listen 127.0.0.1:0 --data "$work/relay" 2>"$work/relay.log" &
relay_pid=$!
port=$(relay_port "$work/relay.log" "$relay_pid")
if [ -z "$port" ]; then
  cat "$work/relay.log" >&2
  echo "the relay did not start" >&2
  exit 1
fi
relay=http://127.0.0.1:$port
echo "relay: $relay"

step "3. A test certificate on the first machine's local disk (password $password)"
OMMICA_HOME=$first "$build/tools/omk-fixture/omk-fixture" --local --password "$password"
OMMICA_HOME=$first "$ommica" list --media 0

step "4. Upload from the first machine"
set_dir=$(find "$first/drive_c" -name signCert.der -printf '%h\n' | head -n 1)
upload_out=$(printf '%s\n' "$password" | OMMICA_HOME=$first "$ommica" upload --relay "$relay" "$set_dir" --password-stdin)
echo "$upload_out"
code=$(printf '%s\n' "$upload_out" | sed -n 's/.*Authentication code: *\([0-9A-Za-z]*\).*/\1/p')
if [ -z "$code" ]; then
  echo "no authentication code in the upload's answer" >&2
  exit 1
fi

step "5. Download into the second machine's local disk with code $code"
OMMICA_HOME=$second "$ommica" download --relay "$relay" --code "$code" --media 0
OMMICA_HOME=$second "$ommica" list --media 0

step "6. A second download with the same code finds nothing: the relay handed the certificate out once"
if OMMICA_HOME=$second "$ommica" download --relay "$relay" --code "$code" --media 0; then
  echo "the second download succeeded" >&2
  exit 1
fi

step "The relay's log (no codes, no certificates)"
cat "$work/relay.log"
echo
echo "Done: the certificate moved from $first to $second."
