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
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600) 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  if [ -z "$line" ]; then failed=$((failed + 1)); status=1; return; fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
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
run_ctest "plain" "$top/build/test"
run_ctest "asan+ubsan" "$top/build/asan" -DSPIKEWATCH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
run_fuzzers "$top/build/fuzz" "${SPIKEWATCH_FUZZ_SECONDS:-20}"

echo "spikewatch tests: $passed passed, $failed failed"
exit $status
