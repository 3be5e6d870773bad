#!/usr/bin/env bash
# Builds and runs the tests by stage. Without a stage it runs every stage:
#   win64  cross-builds the Windows tree with mingw-w64
#   plain  the unit, x and app tests (each test program starts its own Xvfb)
#   asan   the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan   the worker-thread tests with ThreadSanitizer; any report fails it
#   wine   the Windows build's tests under Wine (builds win64 and plain first)
#   fuzz   each fuzz target for a short fixed time (SPIKEWATCH_FUZZ_SECONDS)
# Usage: scripts/test.sh [STAGE...] [ctest arguments], for example
#   scripts/test.sh plain -R Entry       one stage, the tests matching Entry
# The ctest arguments go to every ctest run of the chosen stages; the fuzz
# stage ignores them. Tests are named after their GoogleTest cases,
# Suite.Case (a Windows layer test after its program); arguments that choose
# no test at all in any stage are an error. SPIKEWATCH_JOBS sets the
# parallel jobs (default nproc).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"

all_stages="win64 plain asan tsan wine fuzz"
stages=()
while [ $# -gt 0 ] && [[ " $all_stages all " == *" $1 "* ]]; do
  if [ "$1" = all ]; then read -ra stages <<<"$all_stages"; else stages+=("$1"); fi
  shift
done
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
  echo "usage: scripts/test.sh [$(tr ' ' '|' <<<"$all_stages")|all]... [ctest arguments]" >&2
  exit 2
fi
[ ${#stages[@]} -gt 0 ] || read -ra stages <<<"$all_stages"
ctest_args=("$@")

ensure_packages $SPIKEWATCH_TEST_PACKAGES || exit 1

jobs=${SPIKEWATCH_JOBS:-$(nproc)}
passed=0
failed=0
status=0
ran=0          # tests that ran in the ctest runs of the chosen stages
ctest_runs=0   # ctest runs made (a build-only stage makes none)

# build_tree NAME BUILD_DIR CMAKE_ARGS...: configures and builds one tree.
build_tree() {
  local name=$1 dir=$2
  shift 2
  echo "== $name: build"
  if ! cmake -S "$top" -B "$dir" -DSPIKEWATCH_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
     ! cmake --build "$dir" -j"$jobs"; then
    cat "$dir.configure.log"
    echo "== $name: BUILD FAILED"
    failed=$((failed + 1)); status=1
    return 1
  fi
}

# run_ctest NAME BUILD_DIR: ctest over the tree's tests, but those of the
# Windows build (label wine), which run in the Wine stage.
run_ctest() {
  local name=$1 dir=$2
  echo "== $name: test"
  local log="$dir.ctest.log"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 -LE wine "${ctest_args[@]}") 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  count_ctest "$log"
}

# count_ctest LOG: adds the passes and failures of a ctest run to the totals.
# A run without tests fails, unless ctest arguments chose the tests.
count_ctest() {
  local line total bad
  ctest_runs=$((ctest_runs + 1))
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -n 1)
  if [ -z "$line" ]; then
    if [ ${#ctest_args[@]} -gt 0 ] && grep -q 'No tests were found' "$1"; then return; fi
    failed=$((failed + 1)); status=1
    return
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  ran=$((ran + total))
}

# report_unmatched_filter: ctest arguments that chose no test anywhere are an
# error, said with how tests are named.
report_unmatched_filter() {
  [ ${#ctest_args[@]} -gt 0 ] && [ "$ctest_runs" -gt 0 ] && [ "$ran" -eq 0 ] || return 0
  echo "error: no test matches the ctest arguments: ${ctest_args[*]}" >&2
  echo "Tests are named Suite.Case after their GoogleTest cases (a Windows layer test after its" >&2
  echo "program), not after their files: -R '^LogStreams\.' runs one suite," >&2
  echo "-R '^LogStreams\.DevFullIsReportedOnceWithItsCause\$' one test; 'ctest -N' in build/test" >&2
  echo "lists them all (tests/README.md tells how to run one test program)." >&2
  status=1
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
    echo "== wine: wine is missing"
    failed=$((failed + 1)); status=1
    return
  fi
  echo "== wine: tests of the Windows layer"
  (
    export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    start_private_xvfb || exit 1
    timeout 300 wine wineboot -i >/dev/null 2>&1
    cd "$dir" && ctest -V --timeout 300 "${ctest_args[@]}"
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
  [ "$programs" -gt 0 ] || [ ${#ctest_args[@]} -gt 0 ] || { failed=$((failed + 1)); status=1; }
  ran=$((ran + programs))
  ctest_runs=$((ctest_runs + 1))
  passed=$((passed + p))
  failed=$((failed + f + programs - summaries))
  echo "== wine: host-driven tests"
  local hostlog="$host.wine.log"
  (cd "$host" && ctest --output-on-failure --timeout 900 -L wine "${ctest_args[@]}") 2>&1 | tee "$hostlog"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  count_ctest "$hostlog"
}

# check_tsan_reports DIR: every report ThreadSanitizer wrote counts as a
# failure, also one from a child whose test did not notice its status.
check_tsan_reports() {
  local reports=("$1"/tsan-reports/report.*)
  [ -e "${reports[0]}" ] || return 0
  echo "== tsan: ${#reports[@]} report(s)"
  cat "${reports[@]}"
  failed=$((failed + ${#reports[@]})); status=1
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

b="$top/build"
mkdir -p "$b"
# The plain tree names the Windows tree: it holds the host-driven Wine tests.
plain_args=(-DSPIKEWATCH_WIN64_DIR="$b/win64" -DSPIKEWATCH_BENCH=ON)
win64_built=0
for stage in "${stages[@]}"; do
  case $stage in
    win64)
      build_win64 "$b/win64" && win64_built=1 ;;
    plain)
      build_tree plain "$b/test" "${plain_args[@]}" && run_ctest plain "$b/test" ;;
    asan)
      # The sanitized build is several times slower: a shorter random session and soak.
      build_tree asan+ubsan "$b/asan" -DSPIKEWATCH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DSPIKEWATCH_BENCH=ON &&
        SPIKEWATCH_SESSION_ACTIONS=500 SPIKEWATCH_SOAK_TICKS=200000 run_ctest asan+ubsan "$b/asan" ;;
    tsan)
      if build_tree tsan "$b/tsan" -DSPIKEWATCH_TSAN=ON -DSPIKEWATCH_BENCH=OFF; then
        rm -f "$b"/tsan/tsan-reports/report.*
        run_ctest tsan "$b/tsan"
        check_tsan_reports "$b/tsan"
      fi ;;
    wine)
      if [ "$win64_built" -eq 0 ]; then build_win64 "$b/win64" && win64_built=1; fi
      [ "$win64_built" -eq 1 ] && build_tree "wine host" "$b/test" "${plain_args[@]}" && run_wine "$b/win64" "$b/test" ;;
    fuzz)
      run_fuzzers "$b/fuzz" "${SPIKEWATCH_FUZZ_SECONDS:-20}" ;;
  esac
done

report_unmatched_filter
echo "spikewatch tests: $passed passed, $failed failed"
exit $status
