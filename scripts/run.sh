#!/usr/bin/env bash
# Builds spikewatch and runs it with the given options: on $DISPLAY when it
# is set and reachable, otherwise on a private Xvfb (the console lines still
# appear here). With --no-window it runs without any X server.
# SPIKEWATCH_JOBS sets the parallel build jobs (default nproc).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"

ensure_packages $SPIKEWATCH_RUN_PACKAGES
build="$top/build/release"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSPIKEWATCH_TESTS=OFF -DSPIKEWATCH_BENCH=OFF >/dev/null
cmake --build "$build" -j"${SPIKEWATCH_JOBS:-$(nproc)}" --target spikewatch >/dev/null

for arg in "$@"; do
  if [ "$arg" = --no-window ]; then exec "$build/spikewatch" "$@"; fi
done
if [ -n "${DISPLAY:-}" ] && { ! command -v xdpyinfo >/dev/null || xdpyinfo >/dev/null 2>&1; }; then
  exec "$build/spikewatch" "$@"
fi
ensure_packages $SPIKEWATCH_XVFB_PACKAGES
start_private_xvfb
echo "spikewatch: no display; running on a private Xvfb at $DISPLAY" >&2
"$build/spikewatch" "$@"
