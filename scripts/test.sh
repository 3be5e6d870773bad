#!/usr/bin/env bash
# Builds everything and runs every test: the unit and integration tests
# (each starting its own Xvfb), once plain and once with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a short fixed time.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
ensure_packages $SPIKEWATCH_TEST_PACKAGES || exit 1

jobs=$(nproc)
passed=0
failed=0
status=0

# run_ctest NAME BUILD_DIR CMAKE_ARGS...: configure, build, run ctest.
run_ctest() {
  local name=$1 dir=$2
  shift 2
  echo "== $name: build"
  if ! cmake -S "$top" -B "$dir" -DSPIKEWATCH_WERROR=ON -DSPIKEWATCH_BENCH=ON "$@" >"$dir.configure.log" 2>&1 ||
     ! cmake --build "$dir" -j"$jobs"; then
    cat "$dir.configure.log"
    echo "== $name: BUILD FAILED"
    failed=$((failed + 1)); status=1
    return
  fi
  echo "== $name: test"
  local log="$dir.ctest.log"
  # The tests of the Windows build (label wine) run in the Wine stage.
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 -LE wine) 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  count_ctest "$log"
}

# count_ctest LOG: adds the passes and failures of a ctest run to the totals.
count_ctest() {
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -n 1)
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  if [ -z "$line" ]; then failed=$((failed + 1)); status=1; return; fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

# build_win64 DIR: cross-builds the Windows tree with mingw-w64.
build_win64() {
  local dir=$1
  echo "== win64: build"
  if ! cmake -S "$top" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DSPIKEWATCH_WERROR=ON \
         >"$dir.configure.log" 2>&1 || ! cmake --build "$dir" -j"$jobs"; then
    cat "$dir.configure.log"
    echo "== win64: BUILD FAILED"
    failed=$((failed + 1)); status=1
    return 1
  fi
}

# run_wine WIN64_DIR HOST_DIR: the layer tests of the Windows build under Wine
# on a private Xvfb (each program's own "N passed, N failed" line counts its
# cases; a program that ended without one counts as one failure), then the
# host-driven tests of label wine in HOST_DIR. A missing wine fails the stage.
run_wine() {
  local dir=$1 host=$2 log="$1.ctest.log"
  if ! command -v wine >/dev/null; then
    echo "== win64: wine is missing"
    failed=$((failed + 1)); status=1
    return
  fi
  echo "== win64: tests under Wine"
  (
    export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    start_private_xvfb || exit 1
    timeout 300 wine wineboot -i >/dev/null 2>&1
    cd "$dir" && ctest -V --timeout 300
    rc=$?
    wineserver -k 2>/dev/null
    exit $rc
  ) >"$log" 2>&1
  [ $? -eq 0 ] || status=1
  grep -E '^[0-9]+: (ok|FAIL) |passed, [0-9]+ failed$' "$log"
  local programs summaries p f
  programs=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#' "$log")
  summaries=$(grep -cE '^[0-9]+: [0-9]+ passed, [0-9]+ failed$' "$log")
  p=$(grep -E '^[0-9]+: [0-9]+ passed, [0-9]+ failed$' "$log" | awk '{s += $2} END {print s + 0}')
  f=$(grep -E '^[0-9]+: [0-9]+ passed, [0-9]+ failed$' "$log" | awk '{s += $4} END {print s + 0}')
  [ "$programs" -gt 0 ] || { failed=$((failed + 1)); status=1; }
  passed=$((passed + p))
  failed=$((failed + f + programs - summaries))
  echo "== win64: host-driven tests under Wine"
  local hostlog="$host.wine.log"
  (cd "$host" && ctest --output-on-failure --timeout 900 -L wine) 2>&1 | tee "$hostlog"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  count_ctest "$hostlog"
}

# run_fuzzers BUILD_DIR SECONDS: each target over a scratch copy of its corpus.
run_fuzzers() {
  local dir=$1 seconds=$2
  echo "== fuzz: build"
  if ! CXX=clang++-14 cmake -S "$top" -B "$dir" -DSPIKEWATCH_FUZZ=ON -DSPIKEWATCH_TESTS=OFF \
         -DSPIKEWATCH_BENCH=OFF >"$dir.configure.log" 2>&1 || ! cmake --build "$dir" -j"$jobs"; then
    cat "$dir.configure.log"
    failed=$((failed + 1)); status=1
    return
  fi
  local target name scratch
  for target in "$dir"/fuzz/*_fuzz; do
    name=$(basename "$target" _fuzz)
    scratch=$(mktemp -d)
    echo "== fuzz: $name for ${seconds}s"
    if (cd "$scratch" && "$target" -max_total_time="$seconds" -print_final_stats=0 \
          "$scratch" "$top/fuzz/corpus/$name" >"$scratch.log" 2>&1); then
      passed=$((passed + 1))
    else
      tail -n 40 "$scratch.log"
      failed=$((failed + 1)); status=1
    fi
    rm -rf "$scratch" "$scratch.log"
  done
}

mkdir -p "$top/build"
win64_built=0
build_win64 "$top/build/win64" && win64_built=1
run_ctest "plain" "$top/build/test" -DSPIKEWATCH_WIN64_DIR="$top/build/win64"
# The sanitized build is several times slower: a shorter random session and soak.
SPIKEWATCH_SESSION_ACTIONS=500 SPIKEWATCH_SOAK_TICKS=200000 run_ctest "asan+ubsan" "$top/build/asan" -DSPIKEWATCH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
[ "$win64_built" -eq 1 ] && run_wine "$top/build/win64" "$top/build/test"
run_fuzzers "$top/build/fuzz" "${SPIKEWATCH_FUZZ_SECONDS:-20}"

echo "spikewatch tests: $passed passed, $failed failed"
exit $status
