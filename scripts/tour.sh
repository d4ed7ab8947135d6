#!/usr/bin/env bash
# A short tour of the plugin on the project's own sample movie, through a built tree:
#   scripts/tour.sh [--raw] BUILD_DIR [OUT_DIR]
# Writes the sample with BUILD_DIR/bin/zyxsample, runs BUILD_DIR/bin/zyxhost on it, saves a
# flattened copy and reopens it, and prints what it found. OUT_DIR (default BUILD_DIR/tour) gets
# the sample, the copy and the pictures (its pictures folder and copy are replaced on each run).
# --raw also prints zyxhost's own lines. Exits non-zero when any step fails or any method raises.
#
# The statements' indices are variables that `add` names, out of shellcheck's sight.
# shellcheck disable=SC2154
set -euo pipefail

raw=false
if [ "${1:-}" = "--raw" ] || [ "${1:-}" = "--verbose" ]; then
  raw=true
  shift
fi
build=${1:?usage: tour.sh [--raw] BUILD_DIR [OUT_DIR]}
out=${2:-$build/tour}
zyxhost="$build/bin/zyxhost"
zyxsample="$build/bin/zyxsample"

fail() {
  echo "tour: $*" >&2
  exit 1
}

for tool in "$zyxhost" "$zyxsample"; do
  [ -x "$tool" ] || fail "$tool is missing: build the tree first (scripts/setup.sh $build)"
done
case "$out" in
  *'"'*) fail "the output folder's path cannot hold a double quote: $out" ;;
esac
mkdir -p "$out"
out=$(cd "$out" && pwd)
sample="$out/sample.mov"
copy="$out/sample-flattened.mov"
pictures="$out/pictures"
rm -rf "$pictures" "$copy"

# ---- running zyxhost and reading its lines -----------------------------------------------------

statements=()
lines=()

# Runs zyxhost on MOVIE with the statements in `statements`, one output line each into `lines`;
# a statement that raised fails the tour.
run_zyxhost() {
  local movie=$1 output
  output=$("$zyxhost" --pictures "$pictures" "$movie" "${statements[@]}") ||
    fail "zyxhost could not run the tour on $movie"
  mapfile -t lines <<<"$output"
  ((${#lines[@]} == ${#statements[@]})) ||
    fail "zyxhost gave ${#lines[@]} lines for ${#statements[@]} statements"
  local index line statement
  for index in "${!statements[@]}"; do
    line=${lines[$index]}
    statement=${statements[$index]}
    [ "${line:0:${#statement}}" = "$statement" ] || fail "unexpected zyxhost line: $line"
    case "${line:${#statement}}" in
      " ; raised"*) fail "$line" ;;
    esac
  done
  if $raw; then
    printf '  | %s\n' "${lines[@]}"
    echo
  fi
}

# What follows statement N's text on its line.
rest_of() {
  local statement=${statements[$1]}
  printf '%s' "${lines[$1]:${#statement}}"
}

# Statement N's result (what follows " = ", up to any byref values).
result_of() {
  local rest
  rest=$(rest_of "$1")
  rest=${rest#" = "}
  printf '%s' "${rest%% ; *}"
}

# The value statement N gave its byref variable NAME.
byref_of() {
  rest_of "$1" | awk -v name="$2" -F ' ; ' \
    '{ for (i = 2; i <= NF; ++i) if (index($i, name " = ") == 1) print substr($i, length(name) + 4) }'
}

# Adds a statement and names its index.
add() {
  printf -v "$1" '%d' "${#statements[@]}"
  statements+=("$2")
}

# ---- formatting ------------------------------------------------------------------------------

# UNITS at SCALE a second, in seconds with as few decimals as it needs.
seconds() {
  awk -v units="$1" -v scale="$2" 'BEGIN {
    text = sprintf("%.3f", units / scale); sub(/0+$/, "", text); sub(/\.$/, ".0", text); print text }'
}

fact() {
  printf '  %-14s %s\n' "$1" "$2"
}

heading() {
  printf '\n%s\n' "$1"
}

yes_no() {
  case "$1" in
    true) printf 'yes' ;;
    false) printf 'no' ;;
    *) printf 'unexpected: %s' "$1" ;;
  esac
}

looping_name() {
  case "$1" in
    0) printf 'normal looping (0)' ;;
    1) printf 'palindrome, back and forth (1)' ;;
    2) printf 'none (2)' ;;
    *) printf 'unknown (%s)' "$1" ;;
  esac
}

media_types=(vide soun tmcd text)
declare -A media_names=([vide]=video [soun]=sound [tmcd]="time code" [text]=text)

# Adds the statements that ask for each media type; their indices go into `type_index`.
declare -A type_index
add_media_type_questions() {
  local type
  for type in "${media_types[@]}"; do
    add "type_index[$type]" "IsMediaTypeInMovieZYX(\"$type\")"
  done
}

# Prints the media types found, from the statements add_media_type_questions added.
print_tracks() {
  local type found=() answer
  for type in "${media_types[@]}"; do
    answer=$(result_of "${type_index[$type]}")
    fact "${media_names[$type]}" "$(yes_no "$answer")  (IsMediaTypeInMovieZYX \"$type\")"
    [ "$answer" = true ] && found+=("${media_names[$type]}")
  done
  local joined
  joined=$(IFS=,; echo "${found[*]}")
  fact "kinds" "${#found[@]}: ${joined//,/, }"
}

file_size() {
  awk -v bytes="$(wc -c <"$1")" 'BEGIN { printf "%.1f MB", bytes / 1048576 }'
}

# ---- the sample ------------------------------------------------------------------------------

"$zyxsample" "$sample" || fail "zyxsample could not write $sample"
echo "Tour of the zyxmovie plugin, through zyxhost"
fact "sample" "$sample ($(file_size "$sample"), written by zyxsample with the engine)"

add scale TimeScaleZYX
add duration DurationZYX
add poster_time PosterTimeZYX
add width MovieWidthZYX
add height MovieHeightZYX
add_media_type_questions
add has_sound MovieHasSoundTrackZYX
add has_time_code MovieHasTimeCodeTrackZYX
add looping_at_open LoopingZYX
statements+=("LoopingZYX = 1")
add looping_set LoopingZYX
add first_frame "NextInterestingVideoTimeZYX(t, d)"
steps=()
for _ in 1 2 3 4 5; do
  add step "NextInterestingVideoTimeWithFlagsZYX(16, t, d)"
  steps+=("$step")
done
add poster_picture PosterPictureZYX
picture_time=1.5
add frame_picture "MoviePictureZYX($picture_time)"
add save "SaveZYX(\"$copy\", true, false)"
run_zyxhost "$sample"

time_scale=$(result_of "$scale")
units=$(awk -v s="$(result_of "$duration")" -v scale="$time_scale" 'BEGIN { printf "%d", s * scale + 0.5 }')
heading "Time"
fact "duration" "$(result_of "$duration") s ($units units at $time_scale a second)"
poster_units=$(result_of "$poster_time")
fact "poster time" "$(seconds "$poster_units" "$time_scale") s ($poster_units units)"
fact "size" "$(result_of "$width") x $(result_of "$height")"

heading "Tracks"
print_tracks
fact "sound track" "$(yes_no "$(result_of "$has_sound")")  (MovieHasSoundTrackZYX)"
fact "time code" "$(yes_no "$(result_of "$has_time_code")")  (MovieHasTimeCodeTrackZYX)"

heading "Looping"
fact "at open" "$(looping_name "$(result_of "$looping_at_open")")"
fact "set to 1" "read back: $(looping_name "$(result_of "$looping_set")")"

heading "Stepping through the video"
frame=1
for index in "$first_frame" "${steps[@]}"; do
  [ "$(result_of "$index")" = true ] || fail "${statements[$index]} found no frame"
  at=$(byref_of "$index" t)
  lasts=$(byref_of "$index" d)
  fact "frame $frame" "$(seconds "$at" "$time_scale") s  (at $at, lasting $lasts units)"
  frame=$((frame + 1))
done

# The pictures under names a person can find.
picture_path() {
  local result
  result=$(result_of "$1")
  case "$result" in
    "picture "*) printf '%s' "${result#picture * }" ;;
    *) fail "${statements[$1]} gave no picture: $result" ;;
  esac
}
poster_file=$(picture_path "$poster_picture")
frame_file=$(picture_path "$frame_picture")
mv "$poster_file" "$pictures/poster.bmp"
mv "$frame_file" "$pictures/frame-at-${picture_time}s.bmp"
heading "Pictures (BMP)"
fact "poster" "$pictures/poster.bmp  (PosterPictureZYX, the frame at $(seconds "$poster_units" "$time_scale") s)"
fact "frame" "$pictures/frame-at-${picture_time}s.bmp  (MoviePictureZYX($picture_time))"

saved=$(result_of "$save")
[ "$saved" = 0 ] || fail "SaveZYX gave $saved"

# ---- the flattened copy, in a second zyxhost ---------------------------------------------------

statements=()
type_index=()
add scale TimeScaleZYX
add duration DurationZYX
add_media_type_questions
add looping LoopingZYX
run_zyxhost "$copy"

heading "Flattened copy (SaveZYX with Flatten true), reopened"
fact "file" "$copy ($(file_size "$copy"))"
fact "duration" "$(result_of "$duration") s (at $(result_of "$scale") a second)"
print_tracks
fact "looping" "$(looping_name "$(result_of "$looping")")"

# ---- the tone, captured ------------------------------------------------------------------------

tone="$out/tone.wav"
rm -f "$tone"
"$zyxhost" --sound-out "$tone" "$sample" PlayZYX 'wait(1000)' >/dev/null ||
  fail "zyxhost could not capture the sample's sound"
[ -s "$tone" ] || fail "zyxhost wrote no sound to $tone"
level=$(python3 - "$tone" <<'PYTHON'
import math, struct, sys, wave
with wave.open(sys.argv[1]) as capture:
    frames = capture.readframes(capture.getnframes())
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
    seconds = capture.getnframes() / capture.getframerate()
    rms = math.sqrt(sum(s * s for s in samples) / max(1, len(samples))) / 32768
    level = 20 * math.log10(rms) if rms > 0 else float("-inf")
    print("%.2f s at %d Hz, %d channels, level %.1f dBFS" %
          (seconds, capture.getframerate(), capture.getnchannels(), level))
PYTHON
)
heading "Sound (PlayZYX, then wait(1000), captured with --sound-out)"
fact "file" "$tone"
fact "captured" "$level"
case "$level" in
  *"-inf dBFS") fail "the captured tone is silent" ;;
esac
