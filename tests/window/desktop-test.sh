#!/usr/bin/env bash
# glimmer on a real desktop under Xvfb: a real window manager, the installed desktop entry.
#
#   desktop-test.sh title WM LOCALE PROGRAM X11_TOOL ICON_DIR
#       WM is openbox or xfwm4, LOCALE C, C.UTF-8 or latin1 (de_DE.ISO-8859-1, made for the test).
#       The window manager frames glimmer's window; its WM_NAME and _NET_WM_NAME are the UTF-8
#       title, which openbox also shows (_NET_WM_VISIBLE_NAME); _NET_WM_ICON holds the 16, 32, 48
#       and 64 px icons, each exactly the icon theme's PNG.
#   desktop-test.sh launch BUILD_DIR X11_TOOL
#       installs the build into a fresh "~/.local" under a home whose name holds a space, and starts
#       the desktop entry as a desktop does (gtk-launch, with a session's PATH that holds neither
#       ~/.local/bin nor the build); the installed program's window opens with its title and ends
#       with 0 when the window manager closes it.
#
# Exits 77 (skipped) when a tool is missing; scripts/install-deps.sh --tests installs them all.
set -euo pipefail
# shellcheck source=tests/window/x-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x-session.sh"

readonly kTitle="glimmer — press Space to end"
readonly kIconSides=(16 32 48 64)

case_name=${1:-}
case "$case_name" in
  title)
    [[ $# -eq 6 ]] || { echo "usage: $0 title WM LOCALE PROGRAM X11_TOOL ICON_DIR" >&2; exit 2; }
    wm=$2 wanted_locale=$3 program=$4 tool=$5 icon_dir=$6
    needs Xvfb xdotool xprop convert "$wm"
    needs_picture_check
    [[ $wm != xfwm4 ]] || needs dbus-run-session
    [[ $wanted_locale != latin1 ]] || needs localedef
    ;;
  launch)
    [[ $# -eq 3 ]] || { echo "usage: $0 launch BUILD_DIR X11_TOOL" >&2; exit 2; }
    build_dir=$2 tool=$3 wm=openbox
    needs Xvfb xdotool xprop gtk-launch openbox cmake desktop-file-validate
    ;;
  *)
    echo "usage: $0 title|launch ..." >&2
    exit 2
    ;;
esac
needs_x11_tool "$tool"
[[ $wm != xfwm4 ]] || in_own_session_bus "$@"

x_session_begin glimmer

# The first window whose title is glimmer's, once it is mapped.
glimmer_window() {
  local window
  window=$(timeout 10 xdotool search --sync --onlyvisible --name "press Space to end" 2> /dev/null | head -1) ||
    fail "no window of glimmer appeared"
  echo "$window"
}

# The window manager has framed the window: it set the frame's extents on it.
expect_framed() {
  local window=$1
  for _ in $(seq 50); do
    [[ $(property "$window" _NET_FRAME_EXTENTS) == *=* ]] && return
    sleep 0.1
  done
  fail "$wm did not frame the window"
}

expect_title() {
  local window=$1 name
  for name in WM_NAME _NET_WM_NAME; do
    local got
    got=$(property "$window" "$name")
    [[ "$got" == "$name(UTF8_STRING) = \"$kTitle\"" ]] || fail "$name in $wanted_locale is: $got"
  done
  if [[ $wm == openbox ]]; then
    local shown
    shown=$(property "$window" _NET_WM_VISIBLE_NAME)
    [[ "$shown" == *"= \"$kTitle\"" ]] || fail "openbox shows the title as: $shown"
  fi
}

expect_icons() {
  local window=$1 side said
  for side in "${kIconSides[@]}"; do
    "$tool" icon "$window" "$side" "$work/icon-$side.ppm" 2>> "$work/tool.log" || fail "no $side px icon"
    said=$("$picture_check" compare "$work/icon-$side.ppm" "$icon_dir/hicolor/${side}x${side}/apps/glimmer.png") ||
      fail "the $side px window icon is not the theme's: $said"
  done
}

title_case() {
  local environment=(LANG="$wanted_locale" LC_ALL="$wanted_locale")
  if [[ $wanted_locale == latin1 ]]; then
    mkdir -p "$work/locales"
    localedef -i de_DE -f ISO-8859-1 "$work/locales/de_DE.ISO-8859-1" > "$work/localedef.log" 2>&1 ||
      fail "cannot make the Latin-1 locale"
    environment=(LOCPATH="$work/locales" LANG=de_DE.ISO-8859-1 LC_ALL=de_DE.ISO-8859-1)
    [[ $(env "${environment[@]}" locale charmap 2> /dev/null) == ISO-8859-1 ]] || fail "the Latin-1 locale is not in force"
  fi
  start_x_server -screen 0 1280x1024x24
  start_window_manager "$wm"
  start_program env "${environment[@]}" "$program" --display=window --pause 100
  local window
  window=$(glimmer_window)
  expect_framed "$window"
  expect_title "$window"
  expect_icons "$window"
}

# Whether a process still runs; not our child, so its end is seen by its going.
running() {
  kill -0 "$1" 2> /dev/null
}

launch_case() {
  local home="$work/a home" prefix
  prefix="$home/.local"
  mkdir -p "$home"
  cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log" 2>&1 || fail "cmake --install failed"
  local entry="$prefix/share/applications/glimmer.desktop"
  desktop-file-validate "$entry" > "$work/validate.log" 2>&1 || fail "the installed entry is not valid"
  local icon
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for side in "${kIconSides[@]}" 128 256; do
    [[ -f "$prefix/share/icons/hicolor/${side}x${side}/apps/$icon.png" ]] || fail "no $side px icon $icon installed"
  done
  [[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ]] || fail "no scalable icon $icon installed"

  start_x_server -screen 0 1280x1024x24
  start_window_manager "$wm"
  env -i DISPLAY="$DISPLAY" HOME="$home" XDG_DATA_HOME="$prefix/share" \
    XDG_DATA_DIRS=/usr/share PATH=/usr/bin:/bin gtk-launch glimmer > "$work/gtk-launch.log" 2>&1 ||
    fail "gtk-launch could not start the entry"
  local window
  window=$(glimmer_window)
  pid=$(property "$window" _NET_WM_PID | awk '{print $NF}')
  [[ "$(readlink "/proc/$pid/exe")" == "$prefix/bin/glimmer" ]] ||
    fail "the window is not the installed program's: $(readlink "/proc/$pid/exe")"
  expect_framed "$window"
  "$tool" close "$window"
  for _ in $(seq 100); do
    running "$pid" || { pid=; return; }
    sleep 0.05
  done
  fail "glimmer did not end after its window was closed"
}

case "$case_name" in
  title) title_case ;;
  launch) launch_case ;;
esac
echo "PASSED: $case_name $wm ${wanted_locale:-}"
