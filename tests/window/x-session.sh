# shellcheck shell=bash
# Sourced by the scripts that run a program under an X server of their own (Xvfb): skipping when a
# tool is missing, the work directory and what runs in it, the server, a window manager, the
# program's window and its first picture, the raster glimmer's first pause must show and the check
# of a screenshot against it, and failing with the logs.
#
# After x_session_begin NAME (NAME names the program under test in messages) the script has
#   work    a temporary directory of its own, removed on exit
#   pid     the program under test once start_program has started it; cleared once it has ended
#   x_pids  whatever else was started in the background, ended on exit in the reverse order
#   x_leftovers  further paths to remove on exit
# Each log the script writes as $work/*.log, *.out or *.err is shown when it fails, wholly or its
# last $fail_log_lines lines.

readonly kSkipped=77

skip() {
  echo "SKIPPED: $*"
  exit "$kSkipped"
}

needs() {
  local command
  for command in "$@"; do
    command -v "$command" > /dev/null || skip "$command is not installed (scripts/install-deps.sh --tests installs it)"
  done
}

# The one picture check of the tests (tests/support/picture_check.py) and what it needs.
picture_check=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/picture_check.py
needs_picture_check() {
  /usr/bin/python3 -c 'import numpy' 2> /dev/null ||
    skip "python3 with numpy is not installed (scripts/install-deps.sh --tests installs it)"
}

needs_x11_tool() {
  [[ -x "$1" ]] || skip "window_x11_tool was not built (it needs the X11 damage headers, libxdamage-dev)"
}

# xfwm4 keeps its settings in xfconf, which it reaches over a session bus of its own: the script
# starts again inside one. Called with the script's arguments.
in_own_session_bus() {
  if [[ -z "${GLIMMER_SESSION_BUS:-}" ]]; then
    export GLIMMER_SESSION_BUS=1
    exec dbus-run-session -- "$0" "$@"
  fi
}

x_session_begin() {
  program_name=$1
  # The first window's size follows the desktop's scale: the user's own must not reach the cases.
  unset GDK_SCALE
  work=$(mktemp -d)
  pid=
  x_pids=()
  x_leftovers=()
  trap x_session_end EXIT
}

x_session_end() {
  local index
  if [[ -n "$pid" ]]; then
    kill "$pid" 2> /dev/null || true
  fi
  for ((index = ${#x_pids[@]} - 1; index >= 0; index--)); do
    kill "${x_pids[index]}" 2> /dev/null || true
  done
  wait 2> /dev/null || true
  rm -rf "$work" "${x_leftovers[@]}"
}

# Says so on standard error, which a command substitution does not swallow.
fail() {
  {
    echo "FAILED: $*"
    local log
    for log in "$work"/*.log "$work"/*.out "$work"/*.err; do
      if [[ -s "$log" ]]; then
        echo "--- ${log##*/}:"
        tail -n "${fail_log_lines:-+1}" "$log"
      fi
    done
  } >&2
  exit 1
}

# An X server of the script's own with the screens given, on a display number it picks itself
# (-displayfd), so that tests and other users' servers starting at the same time never meet on one
# number; sets DISPLAY and x_server_pid.
start_x_server() {
  local number=
  Xvfb -displayfd 3 -nolisten tcp "$@" 3> "$work/display" > "$work/xvfb.log" 2>&1 &
  x_server_pid=$!
  x_pids+=("$x_server_pid")
  for _ in $(seq 100); do
    number=$(head -1 "$work/display" 2> /dev/null || true)
    [[ -n "$number" ]] && break
    sleep 0.05
  done
  [[ -n "$number" ]] || fail "Xvfb did not start"
  export DISPLAY=":$number"
  unset XAUTHORITY
}

# xprop's own messages in UTF-8, whatever the program's locale.
property() {
  LC_ALL=C.UTF-8 xprop -id "$1" "$2" 2> /dev/null || true
}

# openbox or xfwm4; it is up once it names itself on the root window.
start_window_manager() {
  local wm=$1 manager
  # A manager that could not reach the server and gave up (seen on a loaded machine) is started
  # once more.
  for _ in 1 2; do
    case $wm in
      openbox) openbox --sm-disable >> "$work/wm.log" 2>&1 & ;;
      xfwm4) xfwm4 --compositor=off --sm-client-disable >> "$work/wm.log" 2>&1 & ;;
      *) fail "no window manager $wm" ;;
    esac
    manager=$!
    x_pids+=("$manager")
    for _ in $(seq 100); do
      if property "$(xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | awk '{print $NF}')" _NET_WM_NAME |
        grep -q '"'; then
        return
      fi
      kill -0 "$manager" 2> /dev/null || break
      sleep 0.1
    done
    kill -0 "$manager" 2> /dev/null && break
  done
  fail "$wm did not start"
}

# A saver's window, as xscreensaver makes one: a child of the root covering the screen, kept by
# the X11 tool until it is ended; sets saver_window.
start_saver_window() {
  local tool=$1
  "$tool" saver-window > "$work/saver-window" 2> "$work/saver-window.err" &
  x_pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$work/saver-window" ]] && break
    sleep 0.05
  done
  saver_window=$(cat "$work/saver-window")
  [[ -n "$saver_window" ]] || fail "the X11 tool made no saver's window"
}

# Starts the program under test in the background with no keys on standard input; sets pid.
start_program() {
  "$@" < /dev/null > "$work/program.out" 2> "$work/program.err" &
  pid=$!
}

# The program's window, once it is mapped.
window_of_program() {
  local window
  window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$pid" 2> /dev/null | head -1) ||
    fail "no window of $program_name appeared"
  echo "$window"
}

middle_colour() {
  convert "$1" -gravity center -crop 1x1+0+0 -format '%[pixel:p{0,0}]' info:
}

# Waits until the middle of a window (its id, or root: the screen) is no longer black: the first
# picture has arrived.
await_picture() {
  local target=$1 what="the window"
  [[ "$target" != root ]] || what="the screen"
  for _ in $(seq 100); do
    import -window "$target" "$work/now.png" 2> /dev/null || true
    if [[ -s "$work/now.png" && $(middle_colour "$work/now.png") != "srgb(0,0,0)" ]]; then
      return
    fi
    sleep 0.05
  done
  fail "$what stayed black"
}

# Waits for the program to end and fails unless it ends with 0 within the seconds given.
expect_exit_zero() {
  local seconds=$1 what=$2 code=0
  for _ in $(seq $((seconds * 20))); do
    if ! kill -0 "$pid" 2> /dev/null; then
      wait "$pid" || code=$?
      pid=
      [[ "$code" == 0 ]] || fail "$what ended $program_name with $code"
      return
    fi
    sleep 0.05
  done
  fail "$program_name did not end within $seconds s after $what"
}

# The rasters of PROGRAM before its first pass and after it at the time given, for
# expect_first_pause.
make_expected() {
  local program=$1 time=$2
  local none=(--display=none --pause 0 --time "$time")
  "$program" "${none[@]}" --passes 0 --snapshot "$work/before.png" < /dev/null > /dev/null
  "$program" "${none[@]}" --passes 1 --snapshot "$work/after.png" < /dev/null > /dev/null
}

# While glimmer's first pause holds, every pixel of the picture must show the raster of
# make_expected exactly, but those the first pass touches: the text cells of the lights it
# switches (the cells where the two rasters differ) and the star (yellow in both).
#   expect_first_pause WHAT SHOT --find | --crop WxH+X+Y
# The picture is found in the screenshot by its sky, or taken from the place given; fails with the
# check's account, else prints it.
expect_first_pause() {
  local what=$1 shot=$2 said
  said=$("$picture_check" compare "$shot" "$work/before.png" "${@:3}" --mask-changed "$work/after.png" \
    --mask-colour FFFF55 --evidence "$work/shown.ppm") || fail "$what: $said"
  echo "$what: $said"
}
