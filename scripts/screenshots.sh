#!/usr/bin/env bash
# Remakes the README's pictures in docs/: spikewatch with its example data in
# every theme and without one, shot through its own --screenshot option on a
# private Xvfb and scaled to half size.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
ensure_packages $SPIKEWATCH_RUN_PACKAGES $SPIKEWATCH_XVFB_PACKAGES xdotool imagemagick
build="$top/build/release"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSPIKEWATCH_TESTS=OFF -DSPIKEWATCH_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target spikewatch >/dev/null
start_private_xvfb
mkdir -p "$top/docs"
scratch=$(mktemp -d)

shoot() {  # shoot NAME [spikewatch options]
  local name=$1
  shift
  TANSY_THEME= "$build/spikewatch" --quiet --screenshot "$scratch/$name.png" "$@" >/dev/null &
  local pid=$!
  local window=""
  for _ in $(seq 50); do
    window=$(xdotool search --name '^spikewatch - fernkit$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.02
  done
  sleep 0.3
  xdotool mousemove --window "$window" 590 562 click 1  # Show example data
  wait "$pid"
  convert "$scratch/$name.png" -resize 50% "$top/docs/$name.png"
  echo "docs/$name.png"
}

shoot plain
for theme in $("$build/spikewatch" --theme | awk 'NR > 1 { print $1 }'); do
  shoot "$theme" --theme "$theme"
done
rm -rf "$scratch"
