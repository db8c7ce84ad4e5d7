# Sourced by the demo, the benchmark and the receivers test: a private X server with openbox, and
# everything started on it stopped on exit. The sourcing script defines fail() first; this file sets
# $work and $pids.

work=$(mktemp -d)
pids=()
# The X servers started (their processes are in pids too) and their displays.
xvfb_pids=()
displays=()
cleanup() {
  local i xvfb
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    for xvfb in "${xvfb_pids[@]}"; do [[ ${pids[i]} != "$xvfb" ]] || continue 2; done
    kill "${pids[i]}" 2>/dev/null || true
  done
  # Wine's services and wineserver outlive the programs started here; they end before the X servers
  # free the display numbers, so that whoever gets one next finds the display's prefix at rest.
  # The sourcing script names run-in-wine in run_in_wine when it runs Wine programs.
  if [[ -n ${run_in_wine:-} ]]; then
    for ((i = 0; i < ${#displays[@]}; i++)); do DISPLAY=${displays[i]} "$run_in_wine" --end || true; done
  fi
  for xvfb in "${xvfb_pids[@]}"; do kill "$xvfb" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for ((tick = 0; tick < seconds * 10; tick++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Starts Xvfb with the screen size $1 (e.g. 1024x768x24) and openbox on it, and points DISPLAY at
# it. The server picks a free display number itself, so this runs beside the tests.
start_virtual_desktop() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pids+=($!)
  pids+=($!)
  wait_for 60 test -s "$work/display" || fail "the virtual X server did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=:$(head -n 1 "$work/display")
  displays+=("$DISPLAY")
  unset WAYLAND_DISPLAY
  export LC_ALL=C.UTF-8

  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "the window manager openbox did not start: $(cat "$work/openbox.log")"
}
