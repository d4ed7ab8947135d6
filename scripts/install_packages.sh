#!/usr/bin/env bash
# Installs the Debian packages the 32-bit build, its tests and its benchmarks need, when they are
# missing (the i386 architecture included).
set -euo pipefail

packages=(cmake g++ g++-multilib pkg-config libgtest-dev:i386 libgmock-dev:i386
  libbenchmark-dev:i386 libavcodec-dev:i386 libavformat-dev:i386 libswscale-dev:i386
  libswresample-dev:i386 libasound2-dev:i386 zlib1g-dev:i386 ffmpeg
  clang libclang-rt-14-dev python3)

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
