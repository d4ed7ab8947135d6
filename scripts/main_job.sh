#!/usr/bin/env bash
# The main job: builds (installing what is missing), makes a small sample movie with ffmpeg, and
# runs the host tool on it with a few of the plugin's methods. Pictures go into build/pictures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" "$top/build"

sample="$top/build/sample.mov"
if [ ! -f "$sample" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi \
    -i sine=frequency=440:sample_rate=22050 -t 2 -c:v mjpeg -c:a pcm_s16le "$sample"
fi

"$top/build/bin/zyxhost" --pictures "$top/build/pictures" "$sample" \
  TimeScaleZYX DurationZYX MovieWidthZYX MovieHeightZYX LoadStateZYX \
  'SelectionStartZYX = 0.5' 'SelectionLengthZYX = 1' SelectionStartFramesZYX \
  SelectionLengthFramesZYX PlayZYX 'wait(500)' TimeZYX RateZYX 'wait(5000)' IsMovieDoneZYX \
  StopZYX GoToBeginningZYX TimeZYX 'g = gworld(160, 120)' 'GWorldHandleZYX = g' \
  HasMovieChangedZYX
