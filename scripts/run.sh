#!/usr/bin/env bash
# Installs what is missing, builds the ommica command line and runs it with the given arguments
# (default: the media list). Usage: scripts/run.sh [ommica arguments...]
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
cmake --build "$build" --parallel "$(nproc)" --target ommica omk-fixture >/dev/null

# The build's distribution folder stands for the installation: its config folder is installed into
# the user's private folder on first use.
export OMMICA_INSTALL_DIR=${OMMICA_INSTALL_DIR:-$build/dist}
if [ $# -eq 0 ]; then
  set -- media
fi
exec "$build/tools/ommica/ommica" "$@"
