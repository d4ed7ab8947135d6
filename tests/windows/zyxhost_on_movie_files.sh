#!/usr/bin/env bash
# zyxhost.exe under Wine and zyxhost on Linux, on the same movie files (every format of the
# engine's table, from the Linux fixture folder), print the same lines and exit alike, and the
# pictures and graphics worlds they write match at 40 dB, as the decoding tests hold pictures to
# ffmpeg's frames.
# Usage: zyxhost_on_movie_files.sh WINDOWS_ZYXHOST LINUX_ZYXHOST FIXTURE_FOLDER WORK_FOLDER
set -euo pipefail

windows=$1
linux=$2
fixtures=$3
work=$4
threshold=40

statements=(TimeScaleZYX DurationZYX DurationFramesZYX MovieWidthZYX MovieHeightZYX
  'NextInterestingVideoTimeZYX(t, d)' 'NextInterestingVideoTimeWithFlagsZYX(16, t, d)'
  'NextInterestingVideoTimeWithFlagsZYX(16, t, d)' 'MoviePictureZYX(0.45)'
  'MoviePictureFramesZYX(2)' 'MoviePictureZYX(0.05)' 'g = gworld(120, 90)'
  'DrawMovieGWorldIntoRectZYX(g, 10, 5, 100, 80)' 'GWorldHandleZYX = g' PlayZYX 'wait(350)'
  'ShowMovieGWorldZYX(g)')

# The average PSNR over the colour channels of two pictures; "inf" when they are the same.
psnr() {
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" \
    -lavfi '[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr' -f null - 2>&1 |
    sed -n 's/.*PSNR r:.* average:\([0-9.a-z]*\).*/\1/p'
}

close_enough() { # psnr
  [ "$1" = inf ] || awk -v got="$1" -v least="$threshold" 'BEGIN { exit !(got >= least) }'
}

# One run in a folder of its own, pictures written there as ./NNN-....bmp.
run() { # program, folder, movie
  mkdir -p "$2"
  (cd "$2" && "${@:4}" "$1" --pictures . "$3" "${statements[@]}" >out.txt 2>err.txt
    echo $? >status.txt) || true
}

# Compares the two tools on one movie; says what differs and fails when anything does.
compare_movie() { # movie
  local name out status=0
  name=$(basename "$1")
  out=$work/$name
  run "$linux" "$out/linux" "$1"
  run "$windows" "$out/windows" "$1" wine
  if ! cmp -s "$out/linux/out.txt" "$out/windows/out.txt" ||
    ! cmp -s "$out/linux/status.txt" "$out/windows/status.txt"; then
    echo "$name: the lines differ (Linux, then Windows)"
    diff "$out/linux/out.txt" "$out/windows/out.txt" || true
    cat "$out/windows/err.txt"
    return 1
  fi
  local picture got
  for picture in "$out/linux"/*.bmp; do
    [ -e "$picture" ] || continue
    got=$(psnr "$picture" "$out/windows/$(basename "$picture")")
    if ! close_enough "$got"; then
      echo "$name: $(basename "$picture") differs: ${got:-no picture} dB"
      status=1
    fi
  done
  return $status
}

rm -rf "$work"
mkdir -p "$work"
movies=()
for movie in "$fixtures"/video-*; do
  case $movie in *.mov | *.mp4) movies+=("$movie") ;; esac
done
if ((${#movies[@]} < 10)); then
  echo "only ${#movies[@]} movies in $fixtures: the Linux decoding tests make them"
  exit 1
fi
# A few at a time: most of a run is Wine starting.
export -f compare_movie run psnr close_enough
export windows linux work threshold
export statements_text="${statements[*]@Q}"
status=0
printf '%s\0' "${movies[@]}" |
  xargs -0 -n 1 -P "$(nproc)" bash -c 'eval "statements=($statements_text)"; compare_movie "$0"' ||
  status=1
echo "${#movies[@]} movies compared"
exit $status
