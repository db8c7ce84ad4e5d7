#!/usr/bin/env bash
# The receivers the delivery tests trust: each writes exactly the line typed into it, and two Wine
# receivers on two X servers at once (parallel tests) each get their own keys.
# Usage: receivers_test.sh QT_RECEIVER [RUN_WINE_RECEIVER]
# Without RUN_WINE_RECEIVER (a build without the Windows parts) only the Qt receiver is checked.
set -euo pipefail

qt_receiver=$1
run_wine_receiver=${2:-}
# The teardown ends the Wine prefixes of the displays through it.
[[ -z $run_wine_receiver ]] || run_in_wine=$(dirname "$run_wine_receiver")/../run-in-wine

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The scratch directory, the process list and the teardown on exit are shared with the demo.
source "$(dirname "$0")/../../../tools/lib/virtual-desktop.bash"
trap 'exit 1' INT TERM

# Starts an X server on a free display; the variable named $1 gets its DISPLAY value.
start_x() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/$1.display" >/dev/null 2>&1 &
  xvfb_pids+=($!)
  pids+=($!)
  wait_for 60 test -s "$work/$1.display" || fail "Xvfb did not start"
  printf -v "$1" ':%s' "$(head -n 1 "$work/$1.display")"
  displays+=("${!1}")
}

# The first start under Wine creates its prefix, which takes about ten seconds.
wait_for_window() {
  DISPLAY=$1 timeout 120 xdotool search --sync --onlyvisible --name "^$2\$" | head -n 1
}

focus() { DISPLAY=$1 xdotool windowfocus --sync "$2"; }

type_line() {
  DISPLAY=$1 xdotool type --delay 5 "$2"
  DISPLAY=$1 xdotool key Return
}

# Waits for the receiver's file to hold the text; on a loaded machine that can take many seconds.
expect_file() {
  for ((tick = 0; tick < 600; tick++)); do
    [[ -f $1 && $(cat "$1") == "$2" ]] && return 0
    sleep 0.1
  done
  fail "$1 holds \"$(cat "$1" 2>/dev/null)\", expected \"$2\""
}

# Starts a receiver on the first display with the command after the title and file, types two
# lines into it and checks that it wrote both.
check_two_lines() {
  local title=$1 file=$2
  shift 2
  DISPLAY=$one "$@" &
  pids+=($!)
  local window
  window=$(wait_for_window "$one" "$title")
  [[ -n $window ]] || fail "the window \"$title\" did not open"
  focus "$one" "$window"
  type_line "$one" "first line"
  type_line "$one" "second line"
  expect_file "$file" $'first line\nsecond line'
}

start_x one
start_x two

check_two_lines "Qt receiver" "$work/qt.txt" \
  "$qt_receiver" --title "Qt receiver" --output "$work/qt.txt"

if [[ -z $run_wine_receiver ]]; then
  echo "PASS (Qt receiver only: this build has no Windows receiver)"
  exit 0
fi

DISPLAY=$one "$run_wine_receiver" "Wine receiver one" "$work/wine-one.txt" &
pids+=($!)
DISPLAY=$two "$run_wine_receiver" "Wine receiver two" "$work/wine-two.txt" &
pids+=($!)

wine_one=$(wait_for_window "$one" "Wine receiver one")
wine_two=$(wait_for_window "$two" "Wine receiver two")
[[ -n $wine_one && -n $wine_two ]] || fail "a Wine receiver window did not open"

# Each Wine window holds the focus on its own display, the second one focused last; keys typed on
# the first display must still reach the first window.
focus "$one" "$wine_one"
focus "$two" "$wine_two"
type_line "$one" "typed on one"
type_line "$two" "typed on two"
expect_file "$work/wine-one.txt" "typed on one"
expect_file "$work/wine-two.txt" "typed on two"

# The RichEdit control takes Enter as the end of the line too, and keeps no paragraph break.
check_two_lines "RichEdit receiver" "$work/richedit.txt" \
  "$run_wine_receiver" "RichEdit receiver" "$work/richedit.txt" --richedit
echo "PASS"
