#!/usr/bin/env bash
# Installs the Debian packages the 32-bit build needs, when they are missing, and configures and
# builds one build folder. Usage: scripts/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install_packages.sh"

build=${1:?build folder}
shift
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386-linux.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# Quiet when it works; the end of the log when it does not.
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || {
  tail -n 60 "$build/build.log"
  exit 1
}
