#!/usr/bin/env bash
# Fuzzes the movie file reader: builds the fuzz target with clang in build-fuzz, seeds it with the
# files the damaged-file test opens, and runs it for a bounded time with a fixed seed. Inputs that
# crash, hang or run out of memory are kept in tests/fuzz/findings, which the damaged-file test
# replays on every run, and the script then fails.
#
# Usage: scripts/fuzz.sh [SECONDS [WORKERS]]   (300 seconds, 1 worker by default)
# With more than one worker the run goes on past what it finds, to find more.
# The seeds come from engine_tests of ZYX_SEED_BUILD when it names a GCC build folder that has it
# (CI's own build), otherwise from one made in build-fuzz/seeding.
# Needs the packages of scripts/setup.sh (clang, libclang-rt-14-dev).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
workers=${2:-1}
build=$top/build-fuzz
findings=$top/tests/fuzz/findings
jobs=$(nproc)

quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    tail -n 60 "$log"
    exit 1
  }
}

mkdir -p "$build"
echo "building the fuzz target in $build"
quietly "$build/configure.log" cmake -S "$top" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386-linux-clang.cmake" -DZYX_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly "$build/build.log" cmake --build "$build" -j"$jobs" --target movie_file_fuzzer

seed_tests=${ZYX_SEED_BUILD:+$ZYX_SEED_BUILD/bin/engine_tests}
if [ -z "$seed_tests" ] || [ ! -x "$seed_tests" ]; then
  echo "building the engine tests that make the seeds in $build/seeding"
  mkdir -p "$build/seeding"
  quietly "$build/seeding/configure.log" cmake -S "$top" -B "$build/seeding" \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386-linux.cmake" -DCMAKE_BUILD_TYPE=Release
  quietly "$build/seeding/build.log" cmake --build "$build/seeding" -j"$jobs" --target engine_tests
  seed_tests=$build/seeding/bin/engine_tests
fi
seeds=$build/seeds
rm -rf "$seeds"
echo "making seeds with $seed_tests"
# A failing case still leaves its file as a seed; the test stages report the failure.
ZYX_FUZZ_SEEDS=$seeds "$seed_tests" --gtest_filter='DamagedFiles.*' >"$build/seeds.log" 2>&1 ||
  echo "some damaged-file tests failed (see $build/seeds.log); fuzzing on"

corpus=$build/corpus
artifacts=$build/artifacts
rm -rf "$artifacts"
mkdir -p "$corpus" "$artifacts" "$findings"
options=(-seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
  -max_len=20000 -artifact_prefix="$artifacts/" -print_final_stats=1)
if ((workers > 1)); then
  options+=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
echo "fuzzing for $seconds s with $workers worker(s); $(find "$seeds" -type f | wc -l) seeds"
status=0
# Allocations that fail come back as std::bad_alloc, which the engine turns into memFullErr, as
# they would without the sanitizer.
ASAN_OPTIONS=allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS} \
  "$build/bin/movie_file_fuzzer" "${options[@]}" "$corpus" "$seeds" "$findings" \
  >"$build/fuzz.log" 2>&1 || status=$?
grep -E "^(#[0-9]+ +DONE|Done |stat::)|SUMMARY" "$build/fuzz.log" | head -n 20 || true

found=0
for artifact in "$artifacts"/crash-* "$artifacts"/timeout-* "$artifacts"/oom-* "$artifacts"/leak-*; do
  [ -e "$artifact" ] || continue
  cp "$artifact" "$findings/"
  echo "found: tests/fuzz/findings/$(basename "$artifact")"
  found=1
done
if ((found)); then
  echo "the fuzzer found inputs that fail; the log is $build/fuzz.log"
  exit 1
fi
if ((status != 0)); then
  echo "the fuzzer stopped with status $status; the log is $build/fuzz.log"
  tail -n 40 "$build/fuzz.log"
  exit "$status"
fi
echo "nothing found"
