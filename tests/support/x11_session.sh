# Sourced by the shell tests that drive a real window: a private X server (Xvfb on the
# first free display) with the openbox window manager for full screen, a private home
# for the settings file, SDL's dummy audio device, and the small waits and window checks
# the tests share. The caller makes its work folder with own_work_folder (processes.sh),
# which ends xvfb_pid, wm_pid and demo_pid when the script ends.

# wait_until SECONDS COMMAND...: retries the command every 0.1 s until it succeeds.
wait_until() {
  local tries=$(($1 * 10))
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

# x11_private_home WORK: HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR inside WORK, SDL's
# dummy audio device, and no Wayland or headless back end from the caller's environment.
x11_private_home() {
  mkdir -p "$1/home" "$1/config" "$1/runtime"
  chmod 700 "$1/runtime"
  export HOME="$1/home" XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/runtime" SDL_AUDIODRIVER=dummy
  unset WAYLAND_DISPLAY TARNFIELD_PLATFORM
}

# x11_start WORK [nowm]: starts Xvfb (1280x1024) and, unless nowm, openbox; exports
# DISPLAY and sets xvfb_pid and wm_pid. Returns 1 with a line on standard output when
# either does not come up.
x11_start() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log" &
  xvfb_pid=$!
  wait_until 10 test -s "$1/display" || { echo "FAIL: Xvfb did not start"; return 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$1/display")"
  [ "${2:-}" = nowm ] && return 0
  openbox --sm-disable >"$1/openbox.log" 2>&1 &
  wm_pid=$!
  # _NET_SUPPORTING_WM_CHECK appears too early; the work area means openbox manages.
  wait_until 10 sh -c "xprop -root _NET_WORKAREA | grep -q '= '" || { echo "FAIL: openbox did not start"; return 1; }
}

# The demo's window (visible, by its exact title), and whether it is in full screen.
find_window() { xdotool search --all --onlyvisible --name '^kelvaro: tarnfield$' | head -n 1 | grep . ; }
fullscreen_state() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
demo_ended() { ! kill -0 "$demo_pid" 2>/dev/null; }
