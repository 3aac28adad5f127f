#!/usr/bin/env bash
# The offline capture tool: argument errors, a few frames into PNG files with their
# sound, byte-identical repeats, the sync log, and a short MP4 read back by ffprobe.
# Then the benchmark tool beside it: its per-frame times file and its repeated passes.
set -u
build="$1"
capture="$build/tarnfield-capture"
[ -x "$capture" ] || { echo "SKIP: $capture not built"; exit 77; }
[ -f "$build/moravel" ] && [ -f "$build/tarnfield.xm" ] || { echo "SKIP: no generated data in $build"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Bad arguments: a clear message and exit code 2.
while IFS='|' read -r args expect; do
  out=$("$capture" --data "$build" $args 2>&1 >/dev/null); code=$?
  [ "$code" -eq 2 ] || fail "'$args' exited $code, not 2"
  echo "$out" | grep -q -- "$expect" || fail "'$args' said '$out', expected '$expect'"
done <<'CASES'
--fps 0|bad frame rate
--fps abc|bad frame rate
--fps 30/0|bad frame rate
--from nowhere|unknown start
--to 0xZZ|unknown end
--video a.mp4 --frames b|exclude each other
--from hall --to title|must lie after
--scale 0|bad scale
--bogus|unknown argument
--to 0x053|no row at
--fps|needs a value
CASES

# A few frames of the title into PNG files plus the WAV: 0x004 is four rows, 0.48 s.
"$capture" --quiet --data "$build" --fps 10 --to 0x004 --frames "$work/a" --wav "$work/a.wav" --sync-log "$work/a.log" \
  || fail "capture of four rows failed"
frames=$(ls "$work/a" 2>/dev/null | wc -l)
[ "$frames" -eq 5 ] || fail "expected 5 frames for 0.48 s at 10 fps, got $frames"
file "$work/a/frame000000.png" 2>/dev/null | grep -q "640 x 480" || [ ! -x /usr/bin/file ] || fail "frame is not a 640x480 PNG"
# 5 frames at 10 fps of 44100 Hz stereo 16-bit: 22050 frames = 88200 bytes + 44 header.
size=$(stat -c %s "$work/a.wav" 2>/dev/null || echo 0)
[ "$size" -eq $((22050 * 4 + 44)) ] || fail "WAV is $size bytes, expected $((22050 * 4 + 44))"
grep -q "^10.0 0xFF 0 0$" "$work/a.log" || fail "sync log lacks the first position marker: $(head -3 "$work/a.log")"

# The same range again gives the same bytes.
"$capture" --quiet --data "$build" --fps 10 --to 0x004 --frames "$work/b" --wav "$work/b.wav" || fail "second capture failed"
diff -rq "$work/a" "$work/b" >/dev/null || fail "two captures of the same range differ in their frames"
cmp -s "$work/a.wav" "$work/b.wav" || fail "two captures of the same range differ in their sound"

# Scaled frames.
"$capture" --quiet --data "$build" --fps 10 --to 0x001 --scale 2 --frames "$work/c" || fail "scaled capture failed"
if command -v identify >/dev/null; then
  geometry=$(identify -format '%wx%h' "$work/c/frame000000.png" 2>/dev/null)
  [ "$geometry" = "1280x960" ] || fail "scale 2 gave $geometry"
fi

# A capture that starts at the globe shows the same frames as one that played up to it
# (frame files are numbered from the start of the music).
"$capture" --quiet --data "$build" --fps 5 --to 0x701 --frames "$work/whole" --sync-log "$work/whole.log" || fail "capture up to 0x701 failed"
"$capture" --quiet --data "$build" --fps 5 --from globe --to 0x701 --frames "$work/globe" || fail "capture from the globe failed"
[ -f "$work/globe/frame000269.png" ] || fail "the capture from the globe has no frame for 0x700: $(ls "$work/globe" | tail -1)"
for frame in "$work"/globe/*.png; do
  cmp -s "$frame" "$work/whole/$(basename "$frame")" || { fail "$(basename "$frame") differs between the two starts"; break; }
done
# The log lists the cues in playback order with their positions and rows.
expected="0xFF 0 0|0xFF 0 32|0xFF 1 0|0x00 1 32|0x01 2 32|0x02 3 44|0xFF 4 0|0xFF 6 0|0x41 6 8|0x04 6 32|0x43 6 48|0x05 7 0"
got=$(awk '{print $2, $3, $4}' "$work/whole.log" | grep -E "^0xFF [0-7] (0|32)$|^0x(00|01|02|41|04|43|05) " | grep -vE "^0xFF (1 32|2 |3 |4 32|5 |6 32|7 )" | paste -sd'|')
[ "$got" = "$expected" ] || fail "sync log order: $got"

# The whole demo at 2 fps: every scene draws frames, every position marker and every
# kind of cue of the module is applied, and the run ends on its own.
"$capture" --data "$build" --fps 2 --frames "$work/all" --sync-log "$work/all.log" 2>"$work/all.out" \
  || fail "whole capture failed: $(tail -3 "$work/all.out")"
summary=$(grep "^frames per scene:" "$work/all.out")
for scene in title hall pylons globe mask credits station goo ring finale; do
  echo "$summary" | grep -qE " $scene [1-9]" || fail "scene $scene drew no frames: $summary"
done
for order in $(seq 0 22); do
  for row in 0 32; do
    grep -q " 0xFF $order $row$" "$work/all.log" || fail "position marker $order:$row was not applied"
  done
done
for code in 00 01 02 04 05 06 07 08 09 10 21 22 23 24 31 32 33 34 40 41 43 70 71 72 74 84 98; do
  grep -q " 0x$code " "$work/all.log" || fail "cue 0x$code was not applied"
done
[ "$(grep -c ' 0x70 ' "$work/all.log")" -eq 6 ] || fail "expected six name pages (0x70), got $(grep -c ' 0x70 ' "$work/all.log")"
last=$(ls "$work/all" | tail -n 1)
if command -v identify >/dev/null; then
  [ "$(identify -format '%[fx:mean]' "$work/all/$last")" = "0" ] || fail "the last frame $last is not black"
fi

# Ten seconds of MP4 with sound, read back with ffprobe.
if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
  # 0x113 is order 1, row 19: 83 rows, 9.96 s; 30 fps gives 299 frames.
  "$capture" --quiet --data "$build" --fps 30 --to 0x113 --video "$work/ten.mp4" || fail "MP4 capture failed"
  read -r count rate <<<"$(ffprobe -v error -count_frames -select_streams v:0 \
      -show_entries stream=nb_read_frames,r_frame_rate -of csv=p=0 "$work/ten.mp4" | tr ',' ' ' | awk '{print $2, $1}')"
  [ "$count" = "299" ] || fail "MP4 has $count frames, expected 299"
  [ "$rate" = "30/1" ] || fail "MP4 frame rate is $rate"
  audio=$(ffprobe -v error -select_streams a -show_entries stream=codec_type -of csv=p=0 "$work/ten.mp4")
  [ "$audio" = "audio" ] || fail "MP4 has no audio stream"
else
  echo "note: ffmpeg not installed, MP4 check skipped"
fi

# tarnfield-bench: three frames of one scene, each frame's times in the file.
bench="$build/tarnfield-bench"
if [ -x "$bench" ]; then
  "$bench" --data "$build" --scene globe --frames 3 --times "$work/times.txt" >"$work/bench.out" || fail "bench run failed"
  grep -q "^globe *3 " "$work/bench.out" || fail "bench summary lacks the globe's 3 frames"
  lines=$(grep -cE '^globe [0-2] [0-9.]+ [0-9.]+$' "$work/times.txt" 2>/dev/null || echo 0)
  [ "$lines" -eq 3 ] && [ "$(wc -l <"$work/times.txt")" -eq 3 ] || fail "times file has $lines frame lines, expected 3"
  out=$("$bench" --data "$build" --scene globe --frames 1 --times "$work/no/such/dir/t.txt" 2>&1 >/dev/null); code=$?
  [ "$code" -eq 1 ] && echo "$out" | grep -q "cannot write" || fail "unwritable times file: exit $code, '$out'"
  # Two passes draw every frame twice, alike: 6 frames timed, each frame's best reported.
  "$bench" --data "$build" --scene globe --frames 3 --passes 2 --times "$work/times2.txt" >"$work/bench2.out" \
    || fail "bench run of two passes failed"
  grep -q "^globe *6 " "$work/bench2.out" || fail "two passes of 3 frames did not time 6"
  grep -q "every pass drew the same pictures" "$work/bench2.out" || fail "the passes of the globe drew different pictures"
  [ "$(grep -c '^globe [0-2] ' "$work/times2.txt" 2>/dev/null)" -eq 6 ] || fail "times file of two passes lacks frames"
  for bad in 0 101 x; do
    "$bench" --data "$build" --passes "$bad" >/dev/null 2>&1; code=$?
    [ "$code" -eq 2 ] || fail "--passes $bad exited $code, not 2"
  done
fi

[ "$failures" -eq 0 ] && echo "capture checks passed" || exit 1
