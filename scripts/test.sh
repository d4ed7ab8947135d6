#!/usr/bin/env bash
# Builds and runs every test: once in a normal build (with the benchmarks built, not run), once
# with AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz target on the file reader
# for a bounded time, and the Windows build under Wine. Prints how long each stage took.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

stage() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name"
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}

stage "build" "$top/scripts/setup.sh" "$top/build" -DZYX_BENCH=ON
stage "tests" ctest --test-dir "$top/build" --no-tests=error --output-on-failure -j"$jobs"
stage "build with sanitizers" "$top/scripts/setup.sh" "$top/build-sanitize" -DZYX_SANITIZE=ON
stage "tests with sanitizers" ctest --test-dir "$top/build-sanitize" --no-tests=error \
  --output-on-failure -j"$jobs"
# Seeded from the normal build's damaged-file tests; five minutes with a fixed seed.
stage "fuzzing the file reader" env ZYX_SEED_BUILD="$top/build" "$top/scripts/fuzz.sh" 300
# Cached by the package's version: a cold build only on a new FFmpeg or a new configuration.
stage "FFmpeg for Windows" "$top/scripts/build_windows_ffmpeg.sh" "$jobs"
stage "Windows build and tests under Wine" "$top/scripts/windows_tests.sh" "$top/build-win" \
  "$top/build"
