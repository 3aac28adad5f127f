# Sourced by the test scripts that start the demo, its tools or an X server: every
# process a script starts ends when the script does, and the script itself ends within
# its own time limit whatever those processes do (a program waiting in a message box,
# a capture that never ends), so that a hang fails the test with a message instead of
# holding it to the harness's timeout. Needs ps (procps).

# descendants PID: every process below PID, one process id a line.
descendants() {
  ps -e -o pid= -o ppid= | awk -v root="$1" '
    { children[$2] = children[$2] " " $1 }
    END {
      queue[1] = root; head = 1; tail = 1
      while (head <= tail) {
        n = split(children[queue[head++]], below, " ")
        for (i = 1; i <= n; i++) { print below[i]; queue[++tail] = below[i] }
      }
    }'
}

# stop_processes PID...: asks each to end (SIGTERM), ends those still running after
# 5 s (SIGKILL) and reaps them; empty arguments are skipped. Never waits longer.
stop_processes() {
  local pids="" pid
  for pid in "$@"; do [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && pids="$pids $pid"; done
  [ -n "$pids" ] || return 0
  kill -TERM $pids 2>/dev/null
  local tries=50 left
  while [ "$tries" -gt 0 ]; do
    left=""
    for pid in $pids; do kill -0 "$pid" 2>/dev/null && left="$left $pid"; done
    [ -n "$left" ] || break
    sleep 0.1
    tries=$((tries - 1))
  done
  [ -n "$left" ] && kill -KILL $left 2>/dev/null
  for pid in $pids; do wait "$pid" 2>/dev/null; done
  return 0
}

# own_work_folder: makes $work, a new temporary folder, and sets an EXIT trap that ends
# the demo, the window manager and the X server the script started (demo_pid, wm_pid,
# xvfb_pid, set empty here until they are started) and then removes the folder. A script
# that leaves more behind defines before_work_removed, which runs between the two.
own_work_folder() {
  work="$(mktemp -d)"
  xvfb_pid="" wm_pid="" demo_pid=""
  trap 'stop_processes "$demo_pid" "$wm_pid" "$xvfb_pid"
        declare -F before_work_removed >/dev/null && before_work_removed
        rm -rf "$work"' EXIT
}

# end_demo: sets code to the exit status of the demo (demo_pid) once it has ended; one
# still running (waiting in a message box, say) is ended here, never waited for, and
# code says so. demo_pid is empty afterwards.
end_demo() {
  if kill -0 "$demo_pid" 2>/dev/null; then
    stop_processes "$demo_pid"
    code="none: it was still running"
  else
    wait "$demo_pid"
    code=$?
  fi
  demo_pid=""
}

# time_limit SECONDS: once SECONDS have passed, says so and ends every process this
# script started (SIGTERM, then SIGKILL after 5 s) and the script itself (SIGTERM: its
# EXIT trap cleans up as after any failure; SIGKILL if that has not ended it 10 s
# later). The watch ends by itself within half a second of the script.
time_limit() {
  local seconds="$1" script=$$
  (
    watch=$BASHPID
    deadline=$(($(date +%s) + seconds))
    while kill -0 "$script" 2>/dev/null; do
      if [ "$(date +%s)" -ge "$deadline" ]; then
        echo "FAIL: still running after its time limit of $seconds s; ending it and all it started" >&2
        # Not this watch, nor what it runs to look (ps, awk and the like).
        victims="$(descendants "$script" | grep -vxF -f <(echo "$watch"; descendants "$watch"))"
        kill -TERM $victims "$script" 2>/dev/null
        sleep 5
        kill -KILL $victims 2>/dev/null
        for _ in $(seq 20); do kill -0 "$script" 2>/dev/null || exit 0; sleep 0.5; done
        kill -KILL "$script" 2>/dev/null
        exit 0
      fi
      sleep 0.5
    done
  ) </dev/null &
}
