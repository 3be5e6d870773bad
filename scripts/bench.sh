#!/usr/bin/env bash
# Builds and runs benchmarks (on demand; not part of the tests): every one in
# bench/, or only those named, for example
#   scripts/bench.sh                          all of them
#   scripts/bench.sh snapshot_bench png       two (the "_bench" may be left off)
# Each prints its medians and its ratios against a floor or peer of the same
# run. SPIKEWATCH_JOBS sets the parallel build jobs (default nproc).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"

available=()
for src in "$top"/bench/*_bench.cpp; do available+=("$(basename "$src" .cpp)"); done
chosen=()
for arg in "$@"; do
  name=${arg%_bench}_bench
  if [[ " ${available[*]} " != *" $name "* ]]; then
    echo "error: no benchmark '$arg' (there are: ${available[*]})" >&2
    exit 2
  fi
  chosen+=("$name")
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${available[@]}")

ensure_packages $SPIKEWATCH_BENCH_PACKAGES
build="$top/build/bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSPIKEWATCH_TESTS=OFF -DSPIKEWATCH_BENCH=ON >/dev/null
cmake --build "$build" -j"${SPIKEWATCH_JOBS:-$(nproc)}" --target "${chosen[@]}" >/dev/null
if [ -z "${DISPLAY:-}" ]; then start_private_xvfb; fi
status=0
for name in "${chosen[@]}"; do
  echo "== $name"
  "$build/bench/$name" || status=1
done
exit $status
