#!/usr/bin/env bash
# Builds the fuzz tree (clang, every library instrumented, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every fuzz target for SECONDS (default 60), one after
# another, from a copy of its committed corpus. Prints executions per second, the coverage reached
# and any finding; exits non-zero when a target found something.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OMK_FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${1:-60}
shift || true

OMK_EXTRA_PACKAGES="clang lld libclang-rt-dev ${OMK_EXTRA_PACKAGES:-}" "$root/scripts/bootstrap.sh"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMK_FUZZ=ON -DOMK_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
# Only the fuzz targets and what they link.
mapfile -t targets < <(awk '{print "fuzz_" $1}' "$build/fuzz-targets.txt")
cmake --build "$build" --parallel 2 --target "${targets[@]}"

work="$build/runs"
mkdir -p "$work"
status=0
printf '%-22s %10s %8s %8s %s\n' target exec/s cov ft result
while read -r name program corpus dict; do
  if [ $# -gt 0 ] && [[ ! " $* " == *" $name "* ]]; then continue; fi
  run="$work/$name"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/findings"
  cp "$corpus"/* "$run/corpus/"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$run/findings/" -timeout=25 -rss_limit_mb=2048)
  [ "$dict" != "-" ] && args+=(-dict="$dict")
  result=ok
  if ! "$program" "${args[@]}" "$run/corpus" > "$run/log" 2>&1; then
    result="FINDING: $(ls "$run/findings" | head -1) (log: $run/log)"
    status=1
  fi
  cov=$(grep -o 'cov: [0-9]*' "$run/log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$run/log" | tail -1 | cut -d' ' -f2)
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$run/log" | cut -d' ' -f2)
  rate=$(( ${execs:-0} / (seconds > 0 ? seconds : 1) ))
  printf '%-22s %10s %8s %8s %s\n' "$name" "$rate" "${cov:--}" "${ft:--}" "$result"
done < "$build/fuzz-targets.txt"
exit $status
