#!/usr/bin/env bash
# A fatal error at start-up under a private X server (a damaged library): the demo says
# why on standard error and waits in its message box captioned "Error"; a signal
# (SIGTERM, SIGINT, SIGHUP) still ends it at once, by that signal, where it used to wait
# in the box until someone answered it.
# Usage: fatal_x11_test.sh BUILD_DIR. Exits 77 (skipped) when the X tools are missing.
set -u
. "$(dirname "$0")/support/processes.sh"
time_limit 120
build="$1"
program="$(cd "$build" && pwd)/tarnfield"
for tool in Xvfb xwininfo python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$program" ] && [ -f "$build/tarnfield.xm" ] || { echo "FAIL: $program or its module not built"; exit 1; }

own_work_folder
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$(dirname "$0")/support/x11_session.sh"

x11_private_home "$work"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
x11_start "$work" nowm || exit 1
mkdir -p "$work/data"
printf 'not a library' >"$work/data/moravel"
cp "$build/tarnfield.xm" "$work/data/"

box_shown() { xwininfo -root -tree | grep -q '"Error"'; }
for signal in TERM INT HUP; do
  # A shell starts its background jobs with SIGINT ignored: the demo gets it back first.
  (cd "$work/data" && exec python3 -c \
    'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
    "$program") >"$work/demo.log" 2>&1 &
  demo_pid=$!
  if ! wait_until 30 box_shown; then
    fail "SIG$signal: no message box appeared: $(cat "$work/demo.log")"
    stop_processes "$demo_pid"
    demo_pid=""
    continue
  fi
  grep -q "Error: File moravel is not a valid" "$work/demo.log" || fail "SIG$signal: standard error: $(cat "$work/demo.log")"
  kill -"$signal" "$demo_pid"
  if wait_until 5 demo_ended; then
    wait "$demo_pid"
    code=$?
    [ "$code" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal in the message box: exit status $code"
  else
    fail "SIG$signal did not end the demo waiting in its message box"
    stop_processes "$demo_pid"
  fi
  demo_pid=""
  wait_until 5 sh -c '! xwininfo -root -tree | grep -q "\"Error\""' || fail "SIG$signal: the message box stayed"
done

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1
