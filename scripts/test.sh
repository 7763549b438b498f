#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test; then the Windows edition's tests under Wine (scripts/test-windows.sh).
# Usage: scripts/test.sh [ctest arguments for the Linux suite...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OMK_BUILD_DIR:-$root/build/test}

"$root/scripts/bootstrap.sh"

# A compiler cache, when the machine has one, makes rebuilds of unchanged files free.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOMK_SANITIZE=ON -DOMK_TESTS=ON "${launcher[@]}"
cmake --build "$build" --parallel "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests build their own machine profiles; anything that forgets still never touches the real one.
export OMMICA_HOME="$build/test-home"
cd "$build"
status=0
ctest --output-on-failure --parallel "$(nproc)" "$@" || status=$?

# The Debian packages from a release build, installed, used and purged: only as root, and only for
# the whole run (not when ctest was given a selection).
if [ $# -eq 0 ] && [ "$(id -u)" -eq 0 ]; then
  "$root/scripts/test-packages.sh" || status=$?
elif [ $# -eq 0 ]; then
  echo "test.sh: the package test (scripts/test-packages.sh) needs root; not run"
fi

# Then the Windows edition, cross-built and tested under Wine (OMK_SKIP_WINDOWS=1 leaves it out).
if [ -z "${OMK_SKIP_WINDOWS:-}" ]; then
  OMK_LINUX_BUILD_DIR=$build "$root/scripts/test-windows.sh" || status=$?
fi
exit $status
