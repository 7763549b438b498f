#!/usr/bin/env bash
# Builds the tests of the parts the hosts call from several threads (the error record and the log)
# with ThreadSanitizer in their own build folder, and runs them.
# Usage: scripts/tsan.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OMK_TSAN_BUILD_DIR:-$root/build/tsan}
# Test programs whose cases run threads against the process-wide records.
suites=(runtime)

"$root/scripts/bootstrap.sh"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOMK_SANITIZE=OFF -DOMK_TESTS=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  "${launcher[@]}"
targets=()
for suite in "${suites[@]}"; do targets+=("${suite}_test"); done
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export OMMICA_HOME="$build/test-home"
# ThreadSanitizer maps its shadow memory at fixed places, which some kernels' address-space
# randomisation collides with; running without randomisation avoids that.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
for suite in "${suites[@]}"; do
  "${run[@]}" ctest --test-dir "$build/tests/$suite" --output-on-failure --parallel "$(nproc)" "$@"
done
