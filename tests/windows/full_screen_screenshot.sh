#!/usr/bin/env bash
# Full-screen playback of an H.264 movie through the plugin under Wine, photographed from outside:
# a screenshot of the X display (xwd) taken while the frame of 1.25 s is up shows that frame as
# ffmpeg decodes it, scaled to the screen, and shows it better than the frames beside it.
# Usage: full_screen_screenshot.sh HOLD_PROGRAM WORK_FOLDER (under Wine's X display)
set -euo pipefail

hold=$1
work=$2
screen=1024x768 # the engine's main screen, and the virtual display's size
frame=12        # 10 frames a second: the frame of 1.2 s to 1.3 s
# The engine and ffmpeg both scale 320x240 up by 3.2 with bicubic filters, but not with the same
# arithmetic; neighbouring frames of the pattern score well below this.
threshold=30

rm -rf "$work"
mkdir -p "$work"
movie=$work/h264.mov
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=320x240:rate=10 -t 2 \
  -c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p "$movie"

reference() { # frame, file
  ffmpeg -hide_banner -loglevel error -nostdin -i "$movie" \
    -vf "select=eq(n\,$1),scale=${screen/x/:}:flags=bicubic" -frames:v 1 -y "$2"
}
psnr() { # image, image: the average PSNR over the colour channels
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" \
    -lavfi '[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr' -f null - 2>&1 |
    sed -n 's/.*PSNR r:.* average:\([0-9.inf]*\).*/\1/p'
}

wine "$hold" "$movie" "$work/ready" "$work/done" 'BeginFullScreenZYX(2, true, -1)' \
  "wait($((frame * 100 + 50)))" >"$work/hold.log" 2>&1 &
player=$!
for ((tries = 0; tries < 600; tries++)); do
  if [ -e "$work/ready" ] || ! kill -0 "$player" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ ! -e "$work/ready" ]; then
  echo "the player did not get to the frame:" && cat "$work/hold.log"
  touch "$work/done"
  exit 1
fi
xwd -root -silent >"$work/screen.xwd"
touch "$work/done"
wait "$player"

status=0
reference "$frame" "$work/frame.png"
shown=$(psnr "$work/screen.xwd" "$work/frame.png")
echo "frame $frame: $shown dB"
awk -v got="$shown" -v least="$threshold" 'BEGIN { exit !(got >= least) }' || {
  echo "the screen does not show frame $frame (at least $threshold dB)"
  status=1
}
for other in $((frame - 1)) $((frame + 1)); do
  reference "$other" "$work/other.png"
  beside=$(psnr "$work/screen.xwd" "$work/other.png")
  echo "frame $other: $beside dB"
  awk -v got="$shown" -v other="$beside" 'BEGIN { exit !(got > other) }' || {
    echo "the screen is nearer frame $other than frame $frame"
    status=1
  }
done
exit $status
