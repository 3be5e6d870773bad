#!/usr/bin/env bash
# Builds and runs every benchmark (on demand; not part of the tests). Each
# prints its medians and its ratios against a floor or peer of the same run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
ensure_packages $SPIKEWATCH_TEST_PACKAGES
build="$top/build/bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSPIKEWATCH_TESTS=OFF -DSPIKEWATCH_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
if [ -z "${DISPLAY:-}" ]; then start_private_xvfb; fi
status=0
for b in "$build"/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
