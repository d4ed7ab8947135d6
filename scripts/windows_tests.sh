#!/usr/bin/env bash
# Builds the plugin, the engine (decoding with FFmpeg cross-built by build_windows_ffmpeg.sh) and
# the tests for 32-bit Windows with MinGW-w64, makes on Linux what the Windows tests need from
# ffmpeg, and runs the Windows test set under Wine, with a virtual X display for the real windows.
# Usage: scripts/windows_tests.sh [BUILD_DIR] [LINUX_BUILD_DIR] (default build-win and build; the
# Linux build is made when it is not there)
set -euo pipefail

packages=(cmake g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 xvfb xauth x11-apps)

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
build=$(realpath -m "${1:-$top/build-win}")
linux_build=$(realpath -m "${2:-$top/build}")
jobs=$(nproc)

ffmpeg=$("$top/scripts/build_windows_ffmpeg.sh" "$jobs")
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i686-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYX_WINDOWS_FFMPEG="$ffmpeg" \
  -DZYX_LINUX_BUILD="$linux_build" >/dev/null
cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 || {
  tail -n 60 "$build/build.log"
  exit 1
}

# Wine cannot start Linux's ffmpeg: the Windows tests read the movies, decoded frames and decoded
# sound that the Linux build's runs of the same cases made in its fixture folder. Those cases run
# here first, so that every file is there whether or not the Linux tests ran before.
linux_cases='Compressed|DecodingPosition|DamagedVideo|DamagedFiles|ConversionOrder|SoundCapture|EditRates|PartialSyncSamples|EmptyEditOfRateZero'
start=$SECONDS
[ -x "$linux_build/bin/engine_tests" ] || "$top/scripts/setup.sh" "$linux_build"
ctest --test-dir "$linux_build" --no-tests=error -j"$jobs" -R "$linux_cases" \
  >"$build/fixtures.log" 2>&1 || {
  tail -n 40 "$build/fixtures.log"
  exit 1
}
export ZYX_FIXTURES="$linux_build/fixtures"
echo "fixtures made on Linux for the Windows run: $((SECONDS - start)) s"

# A Wine prefix of the build's own, made once; no debug chatter.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then
  wineboot --init >/dev/null 2>&1
  # Without a window manager on the display, Wine would wait two seconds for one whenever a
  # full-screen window goes; it manages its windows itself instead.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
fi
# One display and one wineserver for every program of the run. Wine's own services start before
# the tests, or the first test's would hold its output pipe open and ctest would wait for them.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
  'wineserver -p && wine wineboot >/dev/null 2>&1 &&
   ctest --test-dir "$0" --output-on-failure --no-tests=error -j"$1"; status=$?;
   wineserver -k; exit $status' "$build" "$jobs"
