#!/usr/bin/env bash
# Builds and runs every test: once in a normal build, once with AddressSanitizer and
# UndefinedBehaviorSanitizer. Prints how long each stage took.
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

stage "build" "$top/scripts/setup.sh" "$top/build"
stage "tests" ctest --test-dir "$top/build" --no-tests=error --output-on-failure -j"$jobs"
stage "build with sanitizers" "$top/scripts/setup.sh" "$top/build-sanitize" -DZYX_SANITIZE=ON
stage "tests with sanitizers" ctest --test-dir "$top/build-sanitize" --no-tests=error \
  --output-on-failure -j"$jobs"
