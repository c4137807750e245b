#!/usr/bin/env bash
# The window display under a real X server (Xvfb, no window manager): keys typed with xdotool,
# the window read back with ImageMagick's import, closed as a window manager closes it.
#
#   xvfb-window-test.sh CASE PROGRAM X11_TOOL
#
# Cases, PROGRAM being window_probe for the probe-* cases and glimmer for the others:
#   probe-picture   the window's pixels, scaled back, are the raster's colours, also after a resize
#   probe-keys      keys reach the program as the PC gives them, but Alt+Enter and F11, which
#                   toggle full screen; a space ends it with 0
#   probe-close     closing the window ends the program with 0
#   glimmer-keys    Ctrl+C, F1 and the arrows do not end glimmer; a space does, with 0
#   glimmer-close   closing the window ends glimmer with 0, its recording and snapshot written
#   glimmer-term    a request to end in a pause of a minute ends glimmer at once, by that signal,
#                   its recording and snapshot written
#   glimmer-picture the window shows glimmer's raster
#   glimmer-gone-window, glimmer-gone-root, glimmer-gone-window-id
#                   the X server ends under glimmer in its window, on the root window, in a
#                   saver's window made by X11_TOOL: the run ends with 1 and one line that says so,
#                   its recording and snapshot kept
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing.
set -euo pipefail
# shellcheck source=tests/window/x-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x-session.sh"

readonly kTime=12:34:56.78

if [[ $# -ne 3 ]]; then
  echo "usage: $0 CASE PROGRAM X11_TOOL" >&2
  exit 2
fi
case_name=$1 program=$2 tool=$3

needs Xvfb xdotool import convert
[[ "$case_name" != *picture ]] || needs_picture_check
# Closing a window needs the tool; it is built only where the X11 damage headers are installed.
if [[ "$case_name" == *close || "$case_name" == glimmer-picture || "$case_name" == glimmer-gone-window-id ]]; then
  needs_x11_tool "$tool"
fi

x_session_begin "${program##*/}"
start_x_server -screen 0 1600x1200x24

key() {
  xdotool key --window "$1" "${@:2}" 2> /dev/null || true
}

expect_running() {
  kill -0 "$pid" 2> /dev/null || fail "$program_name ended after $1"
}

# The part of a screenshot at GEOMETRY, scaled back to 640 x 350 by taking the pixel in the middle
# of each block, shows the raster exactly.
expect_same_picture() {
  local shot=$1 geometry=$2 expected=$3 what=$4 said
  said=$("$picture_check" compare "$shot" "$expected" --crop "$geometry" --evidence "$work/shown.ppm") ||
    fail "$what: $said"
}

probe_picture() {
  start_program "$program" "$work/raster.png"
  local window
  window=$(window_of_program)
  await_picture "$window"
  import -window "$window" "$work/shot.png"
  expect_same_picture "$work/shot.png" 1280x960+0+0 "$work/raster.png" "at 1280 x 960"

  xdotool windowsize "$window" 1000 600
  sleep 0.5
  import -window "$window" "$work/resized.png"
  expect_same_picture "$work/resized.png" 800x600+100+0 "$work/raster.png" "at 1000 x 600"
  local bars
  bars=$(convert "$work/resized.png" -crop 100x600+0+0 +repage -format '%k' info:)
  [[ "$bars" == 1 ]] || fail "the bar beside the picture holds $bars colours"

  key "$window" space
  expect_exit_zero 5 "a space"
}

probe_keys() {
  start_program "$program" "$work/raster.png"
  local window
  window=$(window_of_program)
  await_picture "$window"
  key "$window" F1 Up Down Left Right ctrl+c Pause alt+a shift+Tab Return Escape a
  key "$window" alt+Return
  sleep 0.3
  key "$window" alt+Return
  sleep 0.3
  # F11 alone toggles full screen, and with Shift is the PC's key.
  key "$window" F11
  sleep 0.3
  key "$window" shift+F11 space
  expect_exit_zero 5 "a space"
  local expected="00 3b|00 48|00 50|00 4b|00 4d|03|00 1e|00 0f|0d|1b|61|00 87|20"
  local actual
  actual=$(grep -v '^path ' "$work/program.out" | paste -sd '|')
  [[ "$actual" == "$expected" ]] || fail "keys gave $actual, expected $expected"
}

probe_close() {
  start_program "$program" "$work/raster.png"
  local window
  window=$(window_of_program)
  await_picture "$window"
  "$tool" close "$window"
  expect_exit_zero 5 "closing the window"
  grep -qx closed "$work/program.out" || fail "the probe's input did not end"
}

glimmer_keys() {
  start_program "$program" --display=window --pause 20 --time "$kTime"
  local window
  window=$(window_of_program)
  await_picture "$window"
  key "$window" ctrl+c F1 Up Down Left Right
  sleep 1
  expect_running "Ctrl+C, F1 and the arrows"
  key "$window" space
  expect_exit_zero 5 "a space"
}

glimmer_close() {
  start_program "$program" --display=window --pause 20 --time "$kTime" --record "$work/closed.gif" \
    --snapshot "$work/closed.png"
  local window
  window=$(window_of_program)
  await_picture "$window"
  sleep 0.5
  "$tool" close "$window"
  expect_exit_zero 5 "closing the window"
  # What the window showed until it was closed is kept, whole.
  local frames
  frames=$(identify "$work/closed.gif" 2> /dev/null | wc -l) || true
  [[ "$frames" -gt 1 ]] || fail "closing the window lost the recording ($frames frames)"
  identify "$work/closed.png" > /dev/null 2>&1 || fail "closing the window lost the snapshot"
}

glimmer_term() {
  start_program "$program" --display=window --pause 60000 --time "$kTime" --record "$work/ended.gif" \
    --snapshot "$work/ended.png"
  local window code=0
  window=$(window_of_program)
  await_picture "$window"
  kill -TERM "$pid"
  for _ in $(seq 60); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2> /dev/null && fail "$program_name did not end within 3 s of SIGTERM in a long pause"
  wait "$pid" || code=$?
  pid=
  [[ "$code" == 143 ]] || fail "SIGTERM ended $program_name with $code, not by the signal"
  identify "$work/ended.gif" > /dev/null 2>&1 || fail "the request to end lost the recording"
  identify "$work/ended.png" > /dev/null 2>&1 || fail "the request to end lost the snapshot"
}

# The first pause of the first pass holds the picture for a minute: the static scene with the
# lights, nine of them switched off and the star white. Every pixel but those that pass touches
# must show the raster's colour exactly.
glimmer_picture() {
  make_expected "$program" "$kTime"
  start_program "$program" --display=window --pause 60000 --time "$kTime"
  local window
  window=$(window_of_program)
  await_picture "$window"
  sleep 1
  import -window "$window" "$work/shot.png"
  "$tool" close "$window"
  expect_exit_zero 5 "closing the window"
  expect_first_pause "outside the lights and the star" "$work/shot.png" --crop 1280x960+0+0
}

# The server ends as a session does (Xwayland restarting, an ssh -X link dropping): Xlib lets no
# call return after that, and still nothing drawn is lost.
glimmer_gone() {
  local mode=$1 into=()
  case $mode in
    window) into=(--display=window) ;;
    root) into=(--root) ;;
    window-id)
      start_saver_window "$tool"
      into=(--window-id "$saver_window")
      ;;
  esac
  start_program "$program" "${into[@]}" --pause 20 --time "$kTime" --record "$work/gone.gif" \
    --snapshot "$work/gone.png"
  if [[ $mode == window ]]; then
    await_picture "$(window_of_program)"
  else
    await_picture root
  fi
  sleep 0.5
  expect_running "its first pictures"
  kill "$x_server_pid"
  local code=0
  for _ in $(seq 100); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2> /dev/null && fail "$program_name did not end within 5 s of the X server"
  wait "$pid" || code=$?
  pid=
  [[ "$code" == 1 ]] || fail "the X server's end ended $program_name with $code, not 1"
  [[ "$(cat "$work/program.err")" == "glimmer: the X display went away" ]] ||
    fail "$program_name did not say in one line that the X display went away"
  local frames
  frames=$(identify "$work/gone.gif" 2> /dev/null | wc -l) || true
  [[ "$frames" -gt 1 ]] || fail "the X server's end lost the recording ($frames frames)"
  identify "$work/gone.png" > /dev/null 2>&1 || fail "the X server's end lost the snapshot"
}

case "$case_name" in
  probe-picture) probe_picture ;;
  probe-keys) probe_keys ;;
  probe-close) probe_close ;;
  glimmer-keys) glimmer_keys ;;
  glimmer-close) glimmer_close ;;
  glimmer-term) glimmer_term ;;
  glimmer-picture) glimmer_picture ;;
  glimmer-gone-window) glimmer_gone window ;;
  glimmer-gone-root) glimmer_gone root ;;
  glimmer-gone-window-id) glimmer_gone window-id ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
echo "passed: $case_name"
