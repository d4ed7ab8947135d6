#!/usr/bin/env bash
# Builds the benchmark programs (ZYX_BENCH=ON) and runs them all, then prints every figure as a
# ratio to its reference measured in the same run, since absolute times drift on shared machines.
# The movies they need are made once into a temporary folder and removed at the end.
#
# Usage: scripts/bench.sh [--verbose] [BUILD_DIR]    (default BUILD_DIR: build-bench)
# Exits 0 when everything ran, whether or not the targets were met; 1 when something did not run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

verbose=0
build="$top/build-bench"
for argument in "$@"; do
  case "$argument" in
    --verbose) verbose=1 ;;
    -h | --help)
      sed -n '2,7p' "$0"
      exit 0
      ;;
    *) build=$argument ;;
  esac
done

programs=(call_cost_bench open_bench stepping_bench picture_bench frame_cache_bench flatten_bench
  sound_bench playback_bench)

# Only the benchmark programs and what they need are built, not the test suites.
"$top/scripts/install_packages.sh"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386-linux.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYX_BENCH=ON >/dev/null || {
  echo "bench: cannot configure $build" >&2
  exit 1
}
cmake --build "$build" -j"$(nproc)" --target "${programs[@]}" >"$build/bench-build.log" 2>&1 || {
  tail -n 60 "$build/bench-build.log" >&2
  exit 1
}

results=$(mktemp -d)
ZYX_BENCH_DIR=$(mktemp -d)
export ZYX_BENCH_DIR
trap 'rm -rf "$results" "$ZYX_BENCH_DIR"' EXIT

for program in "${programs[@]}"; do
  echo "== $program" >&2
  # The median of five runs, against passing load; the flatten and the playback, seconds a run,
  # run once.
  repeats=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
  [ "$program" != flatten_bench ] && [ "$program" != playback_bench ] || repeats=()
  if ! "$build/bin/$program" "${repeats[@]}" --benchmark_out="$results/$program.json" \
    --benchmark_out_format=json >"$results/$program.log" 2>&1; then
    cat "$results/$program.log" >&2
    echo "bench: $program failed" >&2
    exit 1
  fi
done

python3 - "$results" "$verbose" <<'PYTHON'
import json, os, sys

folder, verbose = sys.argv[1], sys.argv[2] == "1"
runs = {}
for name in sorted(os.listdir(folder)):
    if name.endswith(".json"):
        with open(os.path.join(folder, name)) as file:
            for run in json.load(file)["benchmarks"]:
                if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
                    continue
                # Real time where the benchmark asks for it (commands, files); CPU time
                # otherwise, which a loaded machine disturbs less.
                name = run.get("run_name", run["name"])
                run["clock"] = "real_time" if name.endswith("/real_time") else "cpu_time"
                runs[name.split("/iterations:")[0].split("/real_time")[0]] = run

class NotRun(Exception):
    pass

def run(name):
    found = runs.get(name)
    if found is None:
        raise NotRun(name + " is missing")
    if found.get("error_occurred"):
        raise NotRun(name + ": " + found.get("error_message", "error"))
    return found

def seconds(name):
    found = run(name)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[found["time_unit"]]
    return found[found["clock"]] * scale

def counter(name, key):
    return run(name)[key]

def per_step(frames):
    name = "BM_StepThroughFrames/%d" % frames
    return seconds(name) / counter(name, "steps")

def per_cached_step(name):
    return seconds("BM_Steps/" + name) / counter("BM_Steps/" + name, "steps")

def step_ratio(backward, forward):
    return lambda: (per_cached_step(backward) / per_cached_step(forward), None)

def per_rate(engine, reference):
    return counter(engine, "frames_per_second") / counter(reference, "frames_per_second")

def latency(name, kind, counter_name):
    return counter("%s/%s" % (name, kind), counter_name)

def picture_ratio():
    if counter("BM_MoviePictureZYX", "decoder_present") != 1:
        return None, "decoder not present"
    return seconds("BM_MoviePictureZYX") / seconds("BM_LibavcodecFrames"), None

# figure, reference, how the ratio is worked out, target text, test of the ratio (None: a
# figure shown to explain another, with no target of its own)
figures = [
    ("TimeScaleZYX through its registered function", "GetMovieTimeScale",
     lambda: (seconds("BM_TimeScaleZYX") / seconds("BM_GetMovieTimeScale"), None),
     "<= 2x", lambda r: r <= 2),
    ("IsMediaTypeInMovieZYX(\"vide\"), 2013.03 host", "GetMovieIndTrackType",
     lambda: (seconds("BM_IsMediaTypeInMovieZYX") / seconds("BM_GetMovieIndTrackType"), None),
     "<= 3x", lambda r: r <= 3),
    ("  the same less the host entries it calls", "GetMovieIndTrackType",
     lambda: ((seconds("BM_IsMediaTypeInMovieZYX") - seconds("BM_HostEntriesOfIsMediaType")) /
              seconds("BM_GetMovieIndTrackType"), None), "(shown)", None),
    ("  its own heap allocations a call", "(count)",
     lambda: (counter("BM_IsMediaTypeInMovieZYX", "plugin_allocs_per_call"), None),
     "0", lambda r: r == 0),
    ("NewMovieFromFile, one-hour movie", "avformat_open_input",
     lambda: (seconds("BM_NewMovieFromFile") / seconds("BM_AvformatOpenInput"), None),
     "<= 1x", lambda r: r <= 1),
    ("heap held by that open movie", "its moov atom's size",
     lambda: (counter("BM_OpenMovieMemory", "held_bytes") /
              counter("BM_OpenMovieMemory", "moov_bytes"), None),
     "<= 2x", lambda r: r <= 2),
    ("a step, 100,000-frame movie", "a step, 1,000-frame movie",
     lambda: (per_step(100000) / per_step(1000), None), "<= 1.5x", lambda r: r <= 1.5),
    ("MoviePictureZYX, 50 times, H.264", "libavcodec seek and decode", picture_ratio,
     "<= 1.2x", lambda r: r <= 1.2),
    ("a step back with a draw, 1080p H.264", "a step forward, same frames",
     step_ratio("backward_1080p", "forward_1080p"), "<= 1.5x", lambda r: r <= 1.5),
    ("  back through a 250-frame group", "a step forward",
     step_ratio("back_through_group_1080p", "forward_1080p"), "(shown)", None),
    ("  the same, 256 MB for the media", "a step forward",
     step_ratio("back_through_group_1080p_256MB", "forward_1080p"), "(shown)", None),
    ("a step back with a draw, 480x352 H.264", "a step forward, same frames",
     step_ratio("backward_480p", "forward_480p"), "<= 1.5x", lambda r: r <= 1.5),
    ("  back through a 250-frame group", "a step forward",
     step_ratio("back_through_group_480p", "forward_480p"), "(shown)", None),
    ("MoviePictureZYX, 300 random times, 480x352", "libavcodec from the key frame",
     lambda: (seconds("BM_RandomMoviePictureZYX") / seconds("BM_RandomFramesWithLibavcodec"),
              None), "<= 0.5x", lambda r: r <= 0.5),
    ("heap beyond the decoder's, 1080p back", "the frame cache's bound",
     lambda: (counter("BM_HeapBeyondTheDecoder/backward_1080p", "share_of_bound"), None),
     "<= 1.1x", lambda r: r <= 1.1),
    ("  the same, 480x352 back through a group", "the frame cache's bound",
     lambda: (counter("BM_HeapBeyondTheDecoder/back_through_group_480p", "share_of_bound"), None),
     "<= 1.1x", lambda r: r <= 1.1),
    ("SaveZYX flatten, 1 GB: throughput", "cp throughput",
     lambda: (seconds("BM_CopyWithCp") / seconds("BM_SaveZYXFlattened"), None),
     ">= 0.8x", lambda r: r >= 0.8),
    ("  the same throughput", "cp, then sync of the copy",
     lambda: (seconds("BM_CopyWithCpAndSync") / seconds("BM_SaveZYXFlattened"), None),
     "(shown)", None),
    ("SaveZYX flatten, 1 GB: time", "ffmpeg -c copy -movflags faststart",
     lambda: (seconds("BM_SaveZYXFlattened") / seconds("BM_FfmpegStreamCopy"), None),
     "< 1x (faster)", lambda r: r < 1),
    ("sound, 1 min 48 kHz stereo AAC, decoded and mixed", "libavcodec + libswresample",
     lambda: (seconds("BM_EngineMixesOneMinute") /
              seconds("BM_LibavDecodesAndResamplesOneMinute"), None),
     "<= 1.2x", lambda r: r <= 1.2),
    ("  playing it in real time: CPU, % of a core", "(percent)",
     lambda: (100 * counter("BM_EngineMixesOneMinute", "core_share"), None),
     "< 2", lambda r: r < 2),
    ("4K HEVC, 30 fps, 10 s at rate 1: frames drawn", "frames due",
     lambda: (counter("BM_Playback/0", "drawn_of_due"), None), "1x (100%)", lambda r: r >= 0.99),
    ("1080p H.264, 60 fps, 10 s: frames drawn", "frames due",
     lambda: (counter("BM_Playback/1", "drawn_of_due"), None), "1x (100%)", lambda r: r >= 0.99),
    ("4K HEVC, every frame drawn: frames a second", "libavcodec, same frame threads",
     lambda: (per_rate("BM_EngineDecodeRate/0", "BM_LibavcodecDecodeRate/0"), None),
     ">= 0.8x", lambda r: r >= 0.8),
    ("  the same, x86-64 ffmpeg command", "ffmpeg -threads N -f null",
     lambda: (per_rate("BM_EngineDecodeRate/0", "BM_FfmpegCommandDecodeRate/0"), None),
     "(shown)", None),
    ("1080p H.264, every frame drawn: frames a second", "libavcodec, same frame threads",
     lambda: (per_rate("BM_EngineDecodeRate/1", "BM_LibavcodecDecodeRate/1"), None),
     ">= 0.8x", lambda r: r >= 0.8),
    ("  the same, x86-64 ffmpeg command", "ffmpeg -threads N -f null",
     lambda: (per_rate("BM_EngineDecodeRate/1", "BM_FfmpegCommandDecodeRate/1"), None),
     "(shown)", None),
    ("4K HEVC picture: slice threads", "one thread",
     lambda: (latency("BM_PictureLatency/0", 1, "milliseconds_a_picture") /
              latency("BM_PictureLatency/0", 0, "milliseconds_a_picture"), None), "(shown)", None),
    ("4K HEVC picture: frame threads", "slice threads",
     lambda: (latency("BM_PictureLatency/0", 2, "milliseconds_a_picture") /
              latency("BM_PictureLatency/0", 1, "milliseconds_a_picture"), None), "(shown)", None),
    ("4K HEVC step: frame threads", "slice threads",
     lambda: (latency("BM_StepLatency/0", 2, "milliseconds_a_step") /
              latency("BM_StepLatency/0", 1, "milliseconds_a_step"), None), "(shown)", None),
    ("1080p H.264 picture: slice threads", "one thread",
     lambda: (latency("BM_PictureLatency/1", 1, "milliseconds_a_picture") /
              latency("BM_PictureLatency/1", 0, "milliseconds_a_picture"), None), "(shown)", None),
    ("1080p H.264 picture: frame threads", "slice threads",
     lambda: (latency("BM_PictureLatency/1", 2, "milliseconds_a_picture") /
              latency("BM_PictureLatency/1", 1, "milliseconds_a_picture"), None), "(shown)", None),
    ("1080p H.264 step: frame threads", "slice threads",
     lambda: (latency("BM_StepLatency/1", 2, "milliseconds_a_step") /
              latency("BM_StepLatency/1", 1, "milliseconds_a_step"), None), "(shown)", None),
]

rows = []
failed = False
for figure, reference, ratio_of, target, met_by in figures:
    try:
        ratio, note = ratio_of()
    except NotRun as problem:
        ratio, note, failed = None, "not run: %s" % problem, True
    if ratio is None:
        rows.append((figure, reference, note, target, "-"))
    else:
        met = "-" if met_by is None else "yes" if met_by(ratio) else "NO"
        rows.append((figure, reference, "%.2f" % ratio, target, met))

def table(header, body):
    widths = [max(len(str(row[i])) for row in [header] + body) for i in range(len(header))]
    line = lambda row: "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in body:
        print(line(row))

table(("figure", "reference", "ratio", "target", "met?"), rows)

if verbose:
    print()
    raw = []
    for name, found in sorted(runs.items()):
        if found.get("error_occurred"):
            raw.append((name, "not run", "", found.get("error_message", "")))
            continue
        counters = ", ".join("%s=%g" % (key, found[key]) for key in sorted(found)
                             if key in ("steps", "pictures", "held_bytes", "moov_bytes",
                                        "decoder_present", "plugin_allocs_per_call",
                                        "host_allocs_per_call", "engine_allocs_per_call",
                                        "bytes_per_second", "core_share", "samples_per_step",
                                        "share_of_bound", "frames_due", "frames_drawn",
                                        "drawn_of_due", "samples_per_second", "cores",
                                        "frame_threads", "frames_per_second",
                                        "milliseconds_a_picture", "milliseconds_a_step"))
        raw.append((name, "%.4g %s" % (found[found["clock"]], found["time_unit"]),
                    found["clock"].replace("_", " "), counters))
    table(("benchmark", "time", "clock", "counters"), raw)

sys.exit(1 if failed else 0)
PYTHON
