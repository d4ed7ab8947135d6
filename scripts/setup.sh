#!/usr/bin/env bash
# Installs the Debian packages the 32-bit build needs, when they are missing, and configures and
# builds one build folder. Usage: scripts/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail

packages=(cmake g++ g++-multilib pkg-config libgtest-dev:i386 libgmock-dev:i386
  libbenchmark-dev:i386 libavcodec-dev:i386 libavformat-dev:i386 libswscale-dev:i386 ffmpeg
  clang libclang-rt-14-dev)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
shift
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386-linux.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# Quiet when it works; the end of the log when it does not.
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || {
  tail -n 60 "$build/build.log"
  exit 1
}
