#!/usr/bin/env bash
# The main job: builds everything into build/ (installing what is missing), then tours the plugin
# with zyxhost on a sample movie that the engine itself writes (scripts/tour.sh). The sample, the
# pictures and a flattened copy go into OUT_DIR, by default build/tour.
#   scripts/main_job.sh [--raw] [OUT_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
options=()
if [ "${1:-}" = "--raw" ] || [ "${1:-}" = "--verbose" ]; then
  options+=("$1")
  shift
fi
"$top/scripts/setup.sh" "$top/build"
exec "$top/scripts/tour.sh" "${options[@]}" "$top/build" "${1:-$top/build/tour}"
