#!/usr/bin/env bash
# The offline capture tool: argument errors, inputs checked before any output is made,
# outputs that cannot be written (a full device, a full disk), a few frames into PNG
# files with their sound, byte-identical repeats, every start showing the frames of the
# whole run, the sync log, the progress line, the contact sheet, modules whose song
# claims far more than it holds, and a short MP4 read back by ffprobe. Then the
# benchmark tool beside it: its arguments, its per-frame times file and its passes.
set -u
. "$(dirname "$0")/support/processes.sh"
time_limit 540
build=$(cd "$1" && pwd)
capture="$build/tarnfield-capture"
[ -x "$capture" ] || { echo "SKIP: $capture not built"; exit 77; }
[ -f "$build/moravel" ] && [ -f "$build/tarnfield.xm" ] || { echo "SKIP: no generated data in $build"; exit 77; }
work=$(mktemp -d)
mounted=""
trap '[ -n "$mounted" ] && umount "$mounted"; rm -rf "$work"' EXIT
failures=0
mask_first=""
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Bad arguments: a clear message and exit code 2 (run in the work folder, where a case
# that is wrongly taken leaves its default tarnfield.mp4).
mkdir -p "$work/folder.mp4"
while IFS='|' read -r args expect; do
  out=$(cd "$work" && "$capture" --data "$build" $args 2>&1 >/dev/null); code=$?
  [ "$code" -eq 2 ] || fail "'$args' exited $code, not 2"
  echo "$out" | grep -q -- "$expect" || fail "'$args' said '$out', expected '$expect'"
done <<'CASES'
--fps 0|bad frame rate
--fps abc|bad frame rate
--fps 30/0|bad frame rate
--fps 1001|bad frame rate
--fps 1/2|bad frame rate
--fps 60.5|bad frame rate
--fps 60000000/1000001|bad frame rate
--fps 99999999999999999999/99999999999999999999|bad frame rate
--fps 9223372036854775807/9223372036854775806|bad frame rate
--from nowhere|unknown start
--from 99999999999|unknown start
--to 0xZZ|unknown end
--from 0xFFFFF|past the end of the song
--from 0x3100|past the end of the song
--to 0x1700|past the end of the song
--to 0x1640|no row at 0x1640
--video a.mp4 --frames b|exclude each other
--from hall --to title|must lie after
--scale 0|bad scale
--scale 2x|bad scale
--sheet-frames 0|bad sheet frame count
--bogus|unknown argument
--to 0x053|no row at
--fps|needs a value
--video tarnfield|--video needs a file name ending in .mp4
--video folder.mp4|--video folder.mp4 is a folder
CASES

# Number forms: a fraction is reduced (6e15/1e14 is 60 fps), and leading zeros are
# decimal: 010 is row 10, the same start as 0xA, not row 8.
"$capture" --quiet --data "$build" --fps 6000000000000000/100000000000000 --to 0x001 --frames "$work/f60" \
  || fail "a reducible fraction was refused"
[ "$(ls "$work/f60" 2>/dev/null | wc -l)" -eq 8 ] || fail "one row at 60 fps should be 8 frames: $(ls "$work/f60" | wc -l)"
for from in 010 0xA 8; do
  "$capture" --quiet --data "$build" --fps 10 --from "$from" --to 0x00C --frames "$work/from$from" || fail "--from $from failed"
done
[ "$(ls "$work/from010" | head -1)" = "$(ls "$work/from0xA" | head -1)" ] || fail "--from 010 is not --from 0xA"
[ "$(ls "$work/from010" | head -1)" != "$(ls "$work/from8" | head -1)" ] || fail "--from 010 was read as octal"

# Inputs are checked before any output is made: a missing data folder, a folder where
# the module should be, a missing library. The tool's own message, exit 1, no outputs.
mkdir -p "$work/bad-module/tarnfield.xm" "$work/no-library"
cp "$build/moravel" "$work/bad-module/"
cp "$build/tarnfield.xm" "$work/no-library/"
while IFS='|' read -r data expect; do
  out="$work/outputs"
  rm -rf "$out"
  mkdir -p "$out"
  message=$("$capture" --quiet --data "$data" --to 0x004 --frames "$out/frames" --wav "$out/a.wav" \
    --sync-log "$out/a.log" --sheet "$out/s.png" 2>&1); code=$?
  [ "$code" -eq 1 ] || fail "--data $data exited $code, not 1: $message"
  echo "$message" | grep -q "^tarnfield-capture: .*$expect" || fail "--data $data said '$message', expected '$expect'"
  [ -z "$(ls -A "$out")" ] || fail "--data $data made outputs before checking its inputs: $(ls "$out")"
  message=$("$capture" --quiet --data "$data" --to 0x004 --video "$out/a.mp4" 2>&1); code=$?
  [ "$code" -eq 1 ] && [ -z "$(ls -A "$out")" ] || fail "--data $data --video: exit $code, made $(ls "$out")"
done <<CASES
/nonexistent|cannot read /nonexistent/tarnfield.xm: No such file
$work/bad-module|tarnfield.xm: not a regular file
$work/no-library|cannot read $work/no-library/moravel: No such file
CASES

# An output that cannot be made is refused before the first frame, and before any other
# output is made: a folder that does not exist for the sheet, the WAV file, the sync log
# or the video.
while read -r option path other; do
  rm -rf "$work/early"
  message=$("$capture" --quiet --data "$build" --to 0x008 "$option" "$work/missing/$path" "$other" "$work/early" 2>&1)
  code=$?
  [ "$code" -eq 1 ] && echo "$message" | grep -q "^tarnfield-capture: cannot write $work/missing/$path" \
    || fail "$option: exit $code, '$message'"
  [ ! -e "$work/early" ] || fail "$option: $other was made before the output was refused"
done <<'OUTPUTS'
--sheet s.png --frames
--wav a.wav --frames
--sync-log a.log --frames
--video a.mp4 --sync-log
OUTPUTS
# The frames' folder is made first, so the other outputs may go into folders it makes.
"$capture" --quiet --data "$build" --to 0x004 --frames "$work/new/frames" --wav "$work/new/a.wav" \
  && [ -s "$work/new/a.wav" ] || fail "a WAV beside the frames' new folder was refused"
rm -rf "$work/new"

# Outputs that cannot be written: a message naming the cause, exit 1. The sync log and
# the WAV file on a full device; PNG frames and a video on a full disk (a small tmpfs
# where the machine allows mounting one, else a file-size limit of the same effect).
if [ -w /dev/full ]; then
  for option in --sync-log --wav; do
    message=$("$capture" --quiet --data "$build" --to 0x010 --frames "$work/full-frames" $option /dev/full 2>&1); code=$?
    [ "$code" -eq 1 ] || fail "$option /dev/full exited $code, not 1"
    echo "$message" | grep -q "cannot write /dev/full: No space left on device" || fail "$option /dev/full said '$message'"
  done
else
  echo "SKIP part: no writable /dev/full: the sync log and WAV disk-full cases are not run"
fi
small="$work/small"
mkdir -p "$small"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=400k tmpfs "$small" 2>/dev/null; then
  mounted="$small"
  limited() { "$@"; }
  echo "note: full-disk cases on a 400 KB tmpfs"
else
  limited() { (trap '' XFSZ; ulimit -f 8; exec "$@"); }
  echo "note: no tmpfs can be mounted here: full-disk cases under a file-size limit instead"
fi
message=$(limited "$capture" --quiet --data "$build" --fps 30 --to 0x400 --frames "$small/frames" 2>&1); code=$?
[ "$code" -eq 1 ] || fail "frames on a full disk exited $code, not 1"
[ "$(echo "$message" | grep -c '^tarnfield-capture:')" -eq 1 ] || fail "frames on a full disk said more than one thing: $message"
echo "$message" | grep -q "cannot write .*frame[0-9]*.png: \(No space left on device\|File too large\)" \
  || fail "frames on a full disk said '$message'"
written=$(ls "$small/frames" | wc -l)
[ "$written" -lt 100 ] || fail "frames on a full disk went on: $written frames"
for frame in "$small"/frames/*.png; do
  [ -e "$frame" ] || continue
  [ -s "$frame" ] || { fail "an empty frame $(basename "$frame") was left"; break; }
done
rm -rf "$small/frames"
printf 'an earlier video\n' >"$small/keep.mp4"
if command -v ffmpeg >/dev/null; then
  message=$(limited "$capture" --quiet --data "$build" --fps 30 --to 0x400 --video "$small/keep.mp4" 2>&1); code=$?
  [ "$code" -eq 1 ] || fail "video on a full disk exited $code, not 1 (141 is a death by SIGPIPE): $message"
  echo "$message" | grep -q "^tarnfield-capture: " || fail "video on a full disk gave no message of the tool: $message"
  echo "$message" | grep -q "No space left on device\|File too large" || fail "video on a full disk did not name the cause: $message"
  [ "$(ls -A "$small")" = "keep.mp4" ] || fail "video on a full disk left: $(ls -A "$small")"
  [ "$(cat "$small/keep.mp4")" = "an earlier video" ] || fail "video on a full disk overwrote the earlier file"
  # A fatal error of the demo itself (a damaged library) leaves no temporaries either.
  mkdir -p "$work/damaged" "$work/damaged-out"
  cp "$build/tarnfield.xm" "$work/damaged/"
  head -c 1000 /dev/urandom >"$work/damaged/moravel"
  "$capture" --quiet --data "$work/damaged" --to 0x004 --video "$work/damaged-out/a.mp4" >/dev/null 2>&1 && fail "a damaged library was taken"
  [ -z "$(ls -A "$work/damaged-out")" ] || fail "a fatal error left: $(ls "$work/damaged-out")"
fi

# A few frames of the title into PNG files plus the WAV: 0x004 is four rows, 0.48 s.
"$capture" --quiet --data "$build" --fps 10 --to 0x004 --frames "$work/a" --wav "$work/a.wav" --sync-log "$work/a.log" \
  || fail "capture of four rows failed"
frames=$(ls "$work/a" 2>/dev/null | wc -l)
[ "$frames" -eq 5 ] || fail "expected 5 frames for 0.48 s at 10 fps, got $frames"
file "$work/a/frame000000.png" 2>/dev/null | grep -q "640 x 480, 8-bit colormap" || [ ! -x /usr/bin/file ] \
  || fail "frame is not a 640x480 indexed PNG: $(file "$work/a/frame000000.png")"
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

# The whole demo at 10 fps: every scene draws frames, every position marker and every
# kind of cue of the module is applied, and the run ends on its own.
"$capture" --data "$build" --fps 10 --frames "$work/all" --wav "$work/all.wav" --sync-log "$work/all.log" 2>"$work/all.out" \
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
# The log lists the cues in playback order with their positions and rows.
expected="0xFF 0 0|0xFF 0 32|0xFF 1 0|0x00 1 32|0x01 2 32|0x02 3 44|0xFF 4 0|0xFF 6 0|0x41 6 8|0x04 6 32|0x43 6 48|0x05 7 0"
got=$(awk '$3 < 7 || ($3 == 7 && $4 == 0) {print $2, $3, $4}' "$work/all.log" \
  | grep -E "^0xFF [0-7] (0|32)$|^0x(00|01|02|41|04|43|05) " | grep -vE "^0xFF (1 32|2 |3 |4 32|5 |6 32|7 )" | paste -sd'|')
[ "$got" = "$expected" ] || fail "sync log order: $got"

# Every start shows the frames the whole run has at the same numbers, pixels, palette
# and sound alike: each scene's start, and positions inside six scenes (four rows each).
while read -r from to; do
  rm -rf "$work/start" "$work/start.wav"
  "$capture" --quiet --data "$build" --fps 10 --from "$from" --to "$to" --frames "$work/start" --wav "$work/start.wav" \
    --sync-log "$work/start.log" || { fail "capture from $from failed"; continue; }
  first=$(ls "$work/start" | head -1 | tr -dc 0-9)
  [ -n "$first" ] || { fail "capture from $from wrote no frames"; continue; }
  [ "$from" = mask ] && mask_first=$((10#$first))
  for frame in "$work"/start/*.png; do
    cmp -s "$frame" "$work/all/$(basename "$frame")" || { fail "from $from: $(basename "$frame") differs from the whole run"; break; }
  done
  # Frame k's sound begins at sample k * 4410 of the whole run's.
  bytes=$(( $(stat -c %s "$work/start.wav") - 44 ))
  cmp -s -n "$bytes" <(tail -c +45 "$work/start.wav") <(tail -c +$((45 + 10#$first * 4410 * 4)) "$work/all.wav") \
    || fail "from $from: the sound differs from the whole run's"
  # The sync log lists the cues from the start of the music, as the whole run's does.
  cmp -s "$work/start.log" <(head -n "$(wc -l <"$work/start.log")" "$work/all.log") \
    || fail "from $from: the sync log is not the whole run's from the start of the music"
done <<'STARTS'
hall 0x124
pylons 0x404
globe 0x604
mask 0x804
credits 0xA04
station 0xC04
goo 0xF04
ring 0x1004
finale 0x1204
0x210 0x214
0x51C 0x520
0x708 0x70C
0x930 0x934
0xD28 0xD2C
0x1400 0x1404
STARTS

# The progress line names the row the music is at, not only the last 32-row marker.
"$capture" --data "$build" --fps 10 --to 0x020 --frames "$work/progress" 2>"$work/progress.out" || fail "capture with progress failed"
tr '\r' '\n' <"$work/progress.out" | grep -qE "pos 00:(0[1-9A-F]|1[0-9A-F])" \
  || fail "the progress line shows no row between markers: $(tr '\r' '\n' <"$work/progress.out" | tail -2)"

# A contact sheet of four frames: a 2 x 2 grid of half-size frames with their labels.
"$capture" --quiet --data "$build" --fps 10 --from globe --to 0x630 --sheet "$work/sheet.png" --sheet-frames 4 \
  || fail "contact sheet capture failed"
if command -v identify >/dev/null; then
  geometry=$(identify -format '%wx%h' "$work/sheet.png" 2>/dev/null)
  [ "$geometry" = "664x544" ] || fail "a sheet of four frames is $geometry, not 664x544"
fi

# Modules whose song claims far more than it holds: 65535 order positions, or a header
# of 0xFFFFFFFF bytes. Seeking walks the song once, so a short capture ends at once; a
# walk per row took 31 s for the second and did not end for the first. (A bound against
# a hang, not a speed figure.)
for claim in "64 2 65535" "60 4 4294967295"; do
  read -r offset width value <<<"$claim"
  mkdir -p "$work/claim"
  cp "$build/moravel" "$work/claim/"
  python3 - "$build/tarnfield.xm" "$work/claim/tarnfield.xm" "$offset" "$width" "$value" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
struct.pack_into('<H' if sys.argv[4] == '2' else '<I', data, int(sys.argv[3]), int(sys.argv[5]))
open(sys.argv[2], 'wb').write(data)
PY
  timeout 20 "$capture" --quiet --data "$work/claim" --fps 10 --to 0x004 --frames "$work/claim/frames" >/dev/null 2>&1
  code=$?
  [ "$code" -ne 124 ] || fail "a module claiming $value at offset $offset: the capture of four rows took over 20 s"
  [ "$code" -eq 0 ] || [ "$code" -eq 1 ] || [ "$code" -eq 255 ] || fail "a module claiming $value at offset $offset: exit $code"
  rm -rf "$work/claim"
done

# Modules that never reach the show's positions (support/xm_fixture.py): no sync cells,
# no instruments, two orders of one pattern of 0 (read as 64), 64, 256 or 1024 rows, or
# of 16 rows whose last row jumps back to the first order. The capture ends when the
# song does (libopenmpt's end: its last row, or the jump back), as the demo does: the
# frames of one pass at 10 fps (1.2 a row of 0.12 s) and the three of the show's end.
mkdir -p "$work/song"
cp "$build/moravel" "$work/song/"
while read -r rows jump frames; do
  python3 "$(dirname "$0")/support/xm_fixture.py" "$work/song/tarnfield.xm" "$rows" "$jump"
  timeout 60 "$capture" --data "$work/song" --fps 10 --sheet "$work/song/sheet.png" 2>"$work/song/out" >/dev/null
  code=$?
  got=$(grep -o '^[0-9]* frames at' "$work/song/out" | cut -d' ' -f1)
  [ "$code" -eq 0 ] && [ "$got" = "$frames" ] \
    || fail "a module of $rows rows $jump: exit $code (124: it did not end), ${got:-no} frames, not $frames"
done <<'SONGS'
0 plain 157
64 plain 157
256 plain 618
1024 plain 2461
16 jump 23
SONGS
rm -rf "$work/song"

# Ten seconds of MP4 with sound, read back with ffprobe, its colours those of the PNG frames.
if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
  # 0x113 is order 1, row 19: 83 rows, 9.96 s; 30 fps gives 299 frames.
  "$capture" --quiet --data "$build" --fps 30 --to 0x113 --video "$work/ten.mp4" || fail "MP4 capture failed"
  read -r count rate <<<"$(ffprobe -v error -count_frames -select_streams v:0 \
      -show_entries stream=nb_read_frames,r_frame_rate -of csv=p=0 "$work/ten.mp4" | tr ',' ' ' | awk '{print $2, $1}')"
  [ "$count" = "299" ] || fail "MP4 has $count frames, expected 299"
  [ "$rate" = "30/1" ] || fail "MP4 frame rate is $rate"
  audio=$(ffprobe -v error -select_streams a -show_entries stream=codec_type -of csv=p=0 "$work/ten.mp4")
  [ "$audio" = "audio" ] || fail "MP4 has no audio stream"
  ls -A "$work" | grep -q "^\.ten\.mp4" && fail "MP4 capture left temporaries: $(ls -A "$work" | grep ten)"
  # A signal ends a capture as a failure does: every temporary goes, no output that looks
  # whole but is not is left (a WAV whose header says 0 bytes, an empty sync log), and
  # the exit status is 128 + the signal. SIGINT is given back its default first: a
  # shell's background job starts with it ignored.
  for signal in TERM INT HUP; do
    out="$work/signal-$signal"
    mkdir -p "$out"
    python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
      "$capture" --quiet --data "$build" --fps 30 --video "$out/v.mp4" --wav "$out/a.wav" --sync-log "$out/a.log" &
    pid=$!
    for _ in $(seq 100); do [ -n "$(ls -A "$out")" ] && break; sleep 0.05; done
    sleep 0.5
    kill -"$signal" "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { fail "SIG$signal did not end the capture within 10 s"; kill -KILL "$pid"; }
    wait "$pid"
    code=$?
    [ "$code" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: exit status $code"
    [ -z "$(ls -A "$out")" ] || fail "SIG$signal left: $(ls -A "$out" | tr '\n' ' ')"
  done
  # Two captures naming the same outputs at once: each run's temporaries are its own, so
  # both finish, every output is whole (the video, the WAV and the log each of one run),
  # and nothing else is left.
  mkdir -p "$work/twice"
  pids=""
  for to in 0x010 0x100; do
    "$capture" --quiet --data "$build" --fps 10 --to "$to" --video "$work/twice/v.mp4" --wav "$work/twice/a.wav" \
      --sync-log "$work/twice/a.log" 2>"$work/twice-$to.err" &
    pids="$pids $!"
  done
  for pid in $pids; do wait "$pid" || fail "one of two captures at once failed: $(cat "$work"/twice-*.err)"; done
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/twice/v.mp4")
  [ "$frames" = 20 ] || [ "$frames" = 77 ] || fail "two captures at once: the video has ${frames:-no} frames, neither's 20 or 77"
  size=$(stat -c %s "$work/twice/a.wav")
  [ "$size" -eq $((20 * 4410 * 4 + 44)) ] || [ "$size" -eq $((77 * 4410 * 4 + 44)) ] || fail "two captures at once: a WAV of $size bytes"
  grep -q "^10.0 0xFF 0 0$" "$work/twice/a.log" || fail "two captures at once: the sync log is not whole"
  [ "$(ls -A "$work/twice" | tr '\n' ' ')" = "a.log a.wav v.mp4 " ] || fail "two captures at once left: $(ls -A "$work/twice" | tr '\n' ' ')"
  "$capture" --quiet --data "$build" --fps 10 --from mask --to 0x810 --video "$work/mask.mp4" || fail "mask MP4 failed"
  psnr=$(ffmpeg -i "$work/mask.mp4" -framerate 10 -start_number "${mask_first:-0}" -i "$work/all/frame%06d.png" \
    -lavfi "[0:v]format=yuv444p[a];[1:v]format=yuv444p[b];[a][b]psnr=shortest=1" -f null - 2>&1 | grep -o 'average:[0-9.]*' | cut -d: -f2)
  awk -v p="${psnr:-0}" 'BEGIN { exit !(p >= 40) }' || fail "the MP4's pictures are not the PNG frames' (PSNR ${psnr:-none} dB)"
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
  # An unwritable times file is refused before the run: even one that would fail (a data
  # folder without the library) is not started.
  for data in "$build" "$work/no-library"; do
    out=$("$bench" --data "$data" --scene globe --frames 1 --times "$work/no/such/dir/t.txt" 2>&1 >/dev/null); code=$?
    [ "$code" -eq 1 ] && echo "$out" | grep -q "^tarnfield-bench: cannot write" || fail "unwritable times file, --data $data: exit $code, '$out'"
  done
  # Two passes draw every frame twice, alike: 6 frames timed, each frame's best reported.
  "$bench" --data "$build" --scene globe --frames 3 --passes 2 --times "$work/times2.txt" >"$work/bench2.out" \
    || fail "bench run of two passes failed"
  grep -q "^globe *6 " "$work/bench2.out" || fail "two passes of 3 frames did not time 6"
  grep -q "every pass drew the same pictures" "$work/bench2.out" || fail "the passes of the globe drew different pictures"
  [ "$(grep -c '^globe [0-2] ' "$work/times2.txt" 2>/dev/null)" -eq 6 ] || fail "times file of two passes lacks frames"
  # More frames than the scene's window holds: each pass draws what it has, the summary
  # says so, and the passes are compared frame for frame (they drew one pass, silently).
  "$bench" --data "$build" --scene goo --frames 100000 --passes 2 >"$work/bench3.out" \
    || fail "bench run of more frames than the goo has failed"
  held=$(sed -n 's/^goo: its window holds only \([0-9]*\) frames.*/\1/p' "$work/bench3.out")
  [ -n "$held" ] && grep -q "^goo *$((2 * held)) " "$work/bench3.out" \
    || fail "two passes of more frames than the goo has: $(grep -E '^goo' "$work/bench3.out" | tr '\n' ' ')"
  grep -q "every pass drew the same pictures" "$work/bench3.out" || fail "the goo's two long passes were not alike"
  # Numbers are whole decimal numbers in range, as in the capture tool.
  for bad in "--passes 0" "--passes 101" "--passes x" "--passes 1e2" "--frames 1x" "--frames 0" \
             "--frames 4294967297" "--frames -3" "--scene nowhere" "--frames" "--bogus 1"; do
    out=$("$bench" --data "$build" $bad 2>&1 >/dev/null); code=$?
    [ "$code" -eq 2 ] || fail "bench $bad exited $code, not 2"
    echo "$out" | grep -q "^tarnfield-bench: " || fail "bench $bad said '$out'"
  done
fi

[ "$failures" -eq 0 ] && echo "capture checks passed" || exit 1
