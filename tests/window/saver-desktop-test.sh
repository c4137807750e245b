#!/usr/bin/env bash
# glimmer on real desktops and as a real screen saver's hack, each case on an X server of its own
# (Xvfb), screenshotted and compared with the raster.
#
#   saver-desktop-test.sh CASE GLIMMER [X11_TOOL]
#
# Cases:
#   xscreensaver     Debian's xscreensaver, run as an ordinary user, starts glimmer --root when
#                    activated: the saver's window shows the exact picture; deactivated, glimmer
#                    has ended and left no process, shared memory or window behind
#   saver-resize     as xsecurelock starts a saver (XSCREENSAVER_WINDOW, no arguments): the
#                    picture in a saver's window made by X11_TOOL, and again after it is resized;
#                    a window id of no window is named and refused
#   openbox-1024x600 the window's whole frame lies in the usable area beside a panel (tint2), and
#                    the picture fills the window to the last pixel
#   openbox-800x480  the same on a small screen, where the picture is narrower than the raster
#   xfwm4-1366x768   the same under xfwm4
#   scaled-3840x2160 at Xft.dpi 192, and again at GDK_SCALE=2, the first window is twice as large
#                    as at 96 dpi (2560 x 1920), the picture exact in it
#   openbox-fullscreen  --fullscreen covers the whole screen, panel included, under openbox
#   second-screen    DISPLAY=:N.1 opens the window on the second X screen
#   alt-enter        without a window manager Alt+Enter and F11 cover the screen and come back,
#                    the picture exact at every size the window really has
#   destroyed        a window destroyed from outside (xdotool windowclose) ends glimmer with 0
#   weston           under weston nested in Xvfb: decorations, the exact picture, Space ends
#   weston-gone      weston ends under glimmer: exit 1, one line that says so, recording and
#                    snapshot kept
#   seatless         a compositor without a seat: no crash, the next display is chosen; no
#                    compositor at all is said as such
# Exits 77 (skipped) when a program the case needs is missing.
set -euo pipefail
# shellcheck source=tests/window/x-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/x-session.sh"

readonly kTime=12:34:56.78

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 CASE GLIMMER [X11_TOOL]" >&2
  exit 2
fi
case_name=$1 glimmer=$2 tool=${3:-}

needs Xvfb xdotool xwininfo xprop import convert
needs_picture_check
case "$case_name" in
  xscreensaver) needs xscreensaver xscreensaver-command runuser ipcs ;;
  saver-resize) needs_x11_tool "$tool" ;;
  openbox-*) needs openbox tint2 ;;
  xfwm4-*) needs xfwm4 tint2 dbus-run-session ;;
  weston | weston-gone | seatless) needs weston ;;
esac
[[ $case_name != xfwm4-* ]] || in_own_session_bus "$@"

x_session_begin glimmer
fail_log_lines=20

sky_shown() {
  import -window root "$work/now.png" 2> /dev/null || true
  [[ -s "$work/now.png" ]] && "$picture_check" sky "$work/now.png"
}

# Waits until the sky of the tree shows somewhere on the screen.
await_sky() {
  for _ in $(seq 100); do
    sky_shown && return
    sleep 0.05
  done
  fail "the tree did not appear"
}

# Waits until no sky is left on the screen: a compositor fades a closed window out.
await_no_sky() {
  for _ in $(seq 100); do
    sky_shown || return 0
    sleep 0.05
  done
  fail "the tree stayed on the screen after glimmer ended"
}

# Where the picture lies in a screenshot: the box around its sky, which reaches all four edges.
picture_geometry() {
  local box
  box=$("$picture_check" box "$1") || fail "$box"
  echo "$box"
}

# The screenshot's picture, found by its sky and scaled back to 640 x 350 by the pixel in the
# middle of each block, is the raster outside the lights and the star the first pass touches.
expect_tree_picture() {
  expect_first_pause "$2" "$1" --find
}

# --- the screen saver --------------------------------------------------------------------------

# xscreensaver refuses to start hacks as root: as root the saver runs as an ordinary user.
saver_user() {
  if [[ $(id -u) -ne 0 ]]; then
    id -un
    return
  fi
  local user
  for user in glimmer-test nobody; do
    if id -u "$user" > /dev/null 2>&1; then
      echo "$user"
      return
    fi
  done
  fail "running as root, and no ordinary user (nobody) to run xscreensaver as"
}

as_saver_user() {
  if [[ $(id -u) -ne 0 ]]; then
    env HOME="$saver_home" "$@"
  else
    runuser -u "$user" -- env HOME="$saver_home" DISPLAY="$DISPLAY" PATH="$PATH" "$@"
  fi
}

glimmer_processes() {
  pgrep -u "$user" -f "$glimmer --root" || true
}

test_xscreensaver() {
  make_expected "$glimmer" "$kTime"
  start_x_server -screen 0 1024x768x24
  user=$(saver_user)
  saver_home=$(mktemp -d)
  x_leftovers+=("$saver_home")
  chmod 755 "$saver_home"
  # The saver's user may not reach the build: the program and its modules go into its home.
  mkdir "$saver_home/bin"
  cp "$glimmer" "$(dirname "$glimmer")"/glimmer-*.so "$saver_home/bin/"
  glimmer=$saver_home/bin/glimmer
  printf '%s\n' 'mode: one' 'selected: 0' 'lock: False' 'splash: False' 'fade: False' 'unfade: False' \
    'timeout: 0:30:00' "programs: \"Glimmer\" $glimmer --root --pause 60000 --time $kTime \\n\\" '' \
    > "$saver_home/.xscreensaver"
  [[ $(id -u) -ne 0 ]] || chown -R "$user" "$saver_home"
  echo "xscreensaver runs as $user"
  local windows_before
  windows_before=$(xwininfo -root -children | grep -c '^ *0x' || true)
  as_saver_user xscreensaver -no-splash -verbose > "$work/xscreensaver.log" 2>&1 &
  x_pids+=($!)
  for _ in $(seq 100); do
    as_saver_user xscreensaver-command -version > /dev/null 2>&1 && break
    sleep 0.1
  done
  # runuser waits for the saver; the saver itself is ended by its own id too.
  mapfile -t -O "${#x_pids[@]}" x_pids < <(pgrep -P "${x_pids[-1]}" || true)
  as_saver_user xscreensaver-command -activate > /dev/null 2>&1 || fail "xscreensaver-command -activate failed"
  for _ in $(seq 100); do
    [[ -n "$(glimmer_processes)" ]] && break
    sleep 0.05
  done
  [[ -n "$(glimmer_processes)" ]] || fail "xscreensaver did not start glimmer"
  await_picture root
  sleep 1
  import -window root "$work/shot.png"
  expect_tree_picture "$work/shot.png" "xscreensaver's window"
  [[ $(glimmer_processes | wc -l) == 1 ]] || fail "xscreensaver started glimmer more than once"
  local hack
  hack=$(glimmer_processes)
  ipcs -m -p | awk -v pid="$hack" '$3 == pid' | grep -q . || fail "glimmer draws without X's shared memory"

  as_saver_user xscreensaver-command -deactivate > /dev/null 2>&1 || fail "xscreensaver-command -deactivate failed"
  for _ in $(seq 100); do
    [[ -z "$(glimmer_processes)" ]] && break
    sleep 0.05
  done
  [[ -z "$(glimmer_processes)" ]] || fail "glimmer still runs after the saver was deactivated"
  local segments
  segments=$(ipcs -m -p | awk -v pid="$hack" '$3 == pid' | wc -l)
  [[ "$segments" == 0 ]] || fail "$segments shared memory segments of glimmer were left behind"
  local windows_after
  windows_after=$(xwininfo -root -children | grep -c '^ *0x' || true)
  [[ "$windows_after" -le "$((windows_before + 2))" ]] ||
    fail "windows were left behind: $windows_before before, $windows_after after"
  ! xwininfo -root -children | grep -qi 'glimmer' || fail "a window of glimmer was left behind"
}

test_saver_resize() {
  make_expected "$glimmer" "$kTime"
  start_x_server -screen 0 1024x768x24
  start_saver_window "$tool"
  local window=$saver_window
  "$glimmer" --window-id 0x1234567 --passes 1 < /dev/null > /dev/null 2> "$work/glimmer.err" ||
    fail "a window id of no window ended glimmer with $?"
  grep -q 'no X window 0x1234567' "$work/glimmer.err" || fail "glimmer did not name the window that is not there"
  start_program env XSCREENSAVER_WINDOW="$window" "$glimmer" --pause 60000 --time "$kTime"
  await_picture root
  sleep 1
  import -window root "$work/shot.png"
  expect_tree_picture "$work/shot.png" "the saver's window"
  xdotool windowsize "$window" 900 660
  sleep 1
  import -window root "$work/shot.png"
  expect_tree_picture "$work/shot.png" "the saver's window at 900 x 660"
  [[ $(picture_geometry "$work/shot.png") == 880x660+10+0 ]] || fail "the picture does not fill the resized window"
  kill -TERM "$pid"
  local code=0
  wait "$pid" || code=$?
  pid=
  [[ $code == $((128 + 15)) ]] || fail "SIGTERM ended glimmer with $code"
  xwininfo -id "$window" | grep -q IsViewable || fail "the saver's window was unmapped"
}

# --- desktops ----------------------------------------------------------------------------------

# The work area: x y width height.
work_area() {
  xprop -root _NET_WORKAREA | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p'
}

test_framed() {
  local wm=$1 size=$2
  start_x_server -screen 0 "${size}x24"
  start_window_manager "$wm"
  tint2 > "$work/panel.log" 2>&1 &
  x_pids+=($!)
  local area
  for _ in $(seq 100); do
    area=$(work_area)
    [[ -n "$area" && "$area" != "0 0 ${size%x*} ${size#*x}" ]] && break
    sleep 0.05
  done
  [[ -n "$area" && "$area" != "0 0 ${size%x*} ${size#*x}" ]] || fail "the panel reserved no room ($area)"
  start_program "$glimmer" --display=window --pause 60000 --time "$kTime"
  local window
  window=$(window_of_program)
  await_picture root
  sleep 0.5
  local x y width height left right top bottom
  read -r x y width height < <(xwininfo -id "$window" |
    awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
  read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,/ /g')
  [[ -n "$bottom" ]] || fail "$wm gave the window no frame extents"
  local areaX areaY areaWidth areaHeight
  read -r areaX areaY areaWidth areaHeight <<< "$area"
  echo "frame $((x - left)),$((y - top)) to $((x + width + right)),$((y + height + bottom)) in the area $area"
  ((x - left >= areaX && y - top >= areaY && x + width + right <= areaX + areaWidth &&
    y + height + bottom <= areaY + areaHeight)) || fail "the frame is not wholly in the usable area $area"
  # Only the client area: the frame's title bar may carry the icon, sky and all.
  import -window root -crop "${width}x${height}+${x}+${y}" +repage "$work/shot.png"
  # A window narrower than the raster leaves out some of its columns: no pixel of the screenshot
  # then stands for each of them, and only the fill is checked.
  if ((width >= 640)); then
    make_expected "$glimmer" "$kTime"
    expect_tree_picture "$work/shot.png" "$wm at $size"
  fi
  local shown
  shown=$(picture_geometry "$work/shot.png")
  [[ "$shown" == "${width}x${height}+0+0" ]] || fail "the picture $shown leaves bars in the window of ${width}x${height}"
}

# The first window on a 3840 x 2160 screen at 192 dpi, said by RESOURCE_MANAGER as xrdb sets it,
# or by GDK_SCALE: as large a share of the screen as 1280 x 960 of a 96 dpi one.
test_scaled() {
  make_expected "$glimmer" "$kTime"
  # Without -noreset the server forgets the resources once the last client has gone.
  start_x_server -noreset -screen 0 3840x2160x24
  local hint window geometry
  for hint in Xft.dpi GDK_SCALE; do
    if [[ $hint == Xft.dpi ]]; then
      xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.antialias:\t1\nXft.dpi:\t192\n'
      start_program "$glimmer" --display=window --pause 60000 --time "$kTime"
    else
      xprop -root -remove RESOURCE_MANAGER
      start_program env GDK_SCALE=2 "$glimmer" --display=window --pause 60000 --time "$kTime"
    fi
    window=$(window_of_program)
    await_picture "$window"
    sleep 0.5
    geometry=$(xwininfo -id "$window" | awk '/-geometry/ {print $2}')
    [[ "$geometry" == 2560x1920+* ]] || fail "at $hint 192 dpi the first window is $geometry, not 2560 x 1920"
    import -window "$window" "$work/shot.png"
    expect_tree_picture "$work/shot.png" "the window at $hint 192 dpi"
    [[ $(picture_geometry "$work/shot.png") == 2560x1920+0+0 ]] || fail "the picture does not fill the window"
    kill "$pid"
    wait "$pid" || true
    pid=
  done
}

test_fullscreen() {
  make_expected "$glimmer" "$kTime"
  start_x_server -screen 0 1024x600x24
  start_window_manager openbox
  tint2 > "$work/panel.log" 2>&1 &
  x_pids+=($!)
  start_program "$glimmer" --display=window --fullscreen --pause 60000 --time "$kTime"
  local window geometry
  window=$(window_of_program)
  await_picture root
  sleep 1
  geometry=$(xwininfo -id "$window" | awk '/-geometry/ {print $2}')
  [[ "$geometry" == 1024x600+0+0 ]] || fail "--fullscreen gave the window $geometry, not the whole screen"
  import -window root "$work/shot.png"
  expect_tree_picture "$work/shot.png" "full screen under openbox"
}

test_second_screen() {
  start_x_server -screen 0 800x600x24 -screen 1 1024x768x24
  local first=$DISPLAY
  export DISPLAY=$first.1
  start_program "$glimmer" --display=window --pause 20 --time "$kTime"
  # The window is looked for once the picture stands: the one SDL first makes, on the screen of its
  # choice, gives way to one on screen 1 while the program starts.
  await_picture root
  local window
  window=$(window_of_program)
  xwininfo -root -children | grep -q '"glimmer' || fail "no window of glimmer on screen 1"
  DISPLAY=$first.0 xwininfo -root -children | grep -q '"glimmer' && fail "glimmer's window is on screen 0"
  # Only a space ends glimmer: it still runs after a second of passes, and ends once it comes.
  # The key goes down alone: glimmer ends on it, and its window may be gone before a release
  # sent to it would arrive.
  sleep 1
  kill -0 "$pid" 2> /dev/null || fail "glimmer ended before the space"
  xdotool keydown --window "$window" space 2> "$work/xdotool.err" || fail "no space reached glimmer's window $window"
  expect_exit_zero 5 "a space"
}

test_alt_enter() {
  make_expected "$glimmer" "$kTime"
  start_x_server -screen 0 1366x768x24
  start_program "$glimmer" --display=window --pause 60000 --time "$kTime"
  local window
  window=$(window_of_program)
  await_picture root
  sleep 0.5
  local round key geometry
  for round in "full screen:alt+Return" "back in a window:alt+Return" "full screen by F11:F11" \
    "back in a window by F11:F11"; do
    key=${round##*:}
    import -window root "$work/before-toggle.png"
    xdotool key --window "$window" "$key"
    sleep 1
    geometry=$(xwininfo -id "$window" | awk '/-geometry/ {print $2}')
    import -window root "$work/shot.png"
    expect_tree_picture "$work/shot.png" "${round%:*} ($geometry)"
    if [[ $round == full* ]]; then
      [[ "$geometry" == 1366x768+0+0 ]] || fail "${round%:*} is $geometry, not the whole screen"
    else
      [[ "$geometry" != 1366x768+0+0 ]] || fail "${round%:*}: the window still covers the screen"
    fi
  done
}

test_destroyed() {
  start_x_server -screen 0 1280x1024x24
  start_program "$glimmer" --display=window --pause 20 --time "$kTime"
  local window
  window=$(window_of_program)
  await_picture root
  xdotool windowclose "$window"
  expect_exit_zero 5 "destroying the window"
  ! grep -q 'X Error' "$work/program.err" || fail "glimmer met an X error"
}

# --- Wayland -----------------------------------------------------------------------------------

start_weston() {
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # Without its fades: a loaded machine shows them half done for seconds.
  printf '[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\n' \
    > "$work/weston.ini"
  weston --config="$work/weston.ini" --socket=glimmer-test --idle-time=0 "$@" > "$work/weston.log" 2>&1 &
  x_pids+=($!)
  for _ in $(seq 100); do
    [[ -S "$XDG_RUNTIME_DIR/glimmer-test" ]] && return
    sleep 0.05
  done
  fail "weston did not start"
}

# A command run under weston; env becomes the program, so a background job's $! is glimmer itself.
on_wayland=(env -u DISPLAY WAYLAND_DISPLAY=glimmer-test)

test_weston() {
  make_expected "$glimmer" "$kTime"
  start_x_server -screen 0 1280x1024x24
  start_weston --backend=x11-backend.so --width=1024 --height=768
  # Weston draws its pointer over whatever lies under it: the pointer waits in a corner of
  # weston's output, beside the window.
  xdotool mousemove 1020 764
  start_program "${on_wayland[@]}" "$glimmer" --display=window --pause 60000 --time "$kTime"
  # Weston's own background is not black: only the sky says the window is there.
  await_sky
  sleep 1
  import -window root "$work/shot.png"
  expect_tree_picture "$work/shot.png" "weston's window"
  ! grep -q 'No plugins found' "$work/program.err" || fail "libdecor found no decoration plugin"
  local geometry title_colours
  geometry=$(picture_geometry "$work/shot.png")
  [[ "$geometry" =~ ^([0-9]+)x[0-9]+\+([0-9]+)\+([0-9]+)$ ]]
  ((BASH_REMATCH[3] >= 20)) || fail "no room for a title bar above the picture at $geometry"
  title_colours=$(convert "$work/shot.png" -crop "${BASH_REMATCH[1]}x16+${BASH_REMATCH[2]}+$((BASH_REMATCH[3] - 18))" \
    +repage -format '%k' info:)
  ((title_colours > 2)) || fail "the strip above the picture holds $title_colours colours: no title bar"
  kill "$pid"
  wait "$pid" || true
  await_no_sky

  start_program "${on_wayland[@]}" "$glimmer" --display=window --pause 20 --time "$kTime"
  await_sky
  # Weston gives a new window the keyboard; a click through the nested output may take it away.
  sleep 1
  xdotool key space
  expect_exit_zero 5 "a space"
}

test_weston_gone() {
  start_x_server -screen 0 1280x1024x24
  start_weston --backend=x11-backend.so --width=1024 --height=768
  local weston=${x_pids[-1]}
  start_program "${on_wayland[@]}" "$glimmer" --display=window --pause 20 --time "$kTime" \
    --record "$work/gone.gif" --snapshot "$work/gone.png"
  await_sky
  sleep 0.5
  kill -0 "$pid" 2> /dev/null || fail "glimmer ended before weston did"
  kill "$weston"
  local code=0
  for _ in $(seq 100); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2> /dev/null && fail "glimmer did not end within 5 s of weston"
  wait "$pid" || code=$?
  pid=
  [[ $code == 1 ]] || fail "weston's end ended glimmer with $code, not 1"
  grep -qx 'glimmer: the Wayland compositor went away' "$work/program.err" ||
    fail "glimmer did not say that the Wayland compositor went away"
  local frames
  frames=$(identify "$work/gone.gif" 2> /dev/null | wc -l) || true
  [[ "$frames" -gt 1 ]] || fail "weston's end lost the recording ($frames frames)"
  identify "$work/gone.png" > /dev/null 2>&1 || fail "weston's end lost the snapshot"
}

test_seatless() {
  start_weston --backend=headless-backend.so
  local code=0
  "${on_wayland[@]}" "$glimmer" --display=window --passes 1 --pause 0 < /dev/null > "$work/glimmer.out" \
    2> "$work/glimmer.err" || code=$?
  [[ $code -lt 128 ]] || fail "glimmer --display=window died by signal $((code - 128))"
  grep -q 'no seat' "$work/glimmer.err" || fail "glimmer did not say why there is no window"
  env -u DISPLAY WAYLAND_DISPLAY=glimmer-none "$glimmer" --display=window --passes 1 --pause 0 < /dev/null \
    > "$work/glimmer.out" 2> "$work/glimmer.err" || true
  grep -qx 'glimmer: no Wayland compositor answers at glimmer-none' "$work/glimmer.err" ||
    fail "glimmer did not say that no compositor answers"
  code=0
  "${on_wayland[@]}" "$glimmer" --passes 1 --pause 0 --snapshot "$work/tree.png" < /dev/null > "$work/glimmer.out" \
    2> "$work/glimmer.err" || code=$?
  [[ $code == 0 ]] || fail "the automatic choice ended with $code"
  [[ -s "$work/tree.png" ]] || fail "the automatic choice did not go on to the next display"
}

case "$case_name" in
  xscreensaver) test_xscreensaver ;;
  saver-resize) test_saver_resize ;;
  openbox-1024x600) test_framed openbox 1024x600 ;;
  openbox-800x480) test_framed openbox 800x480 ;;
  scaled-3840x2160) test_scaled ;;
  xfwm4-1366x768) test_framed xfwm4 1366x768 ;;
  openbox-fullscreen) test_fullscreen ;;
  second-screen) test_second_screen ;;
  alt-enter) test_alt_enter ;;
  destroyed) test_destroyed ;;
  weston) test_weston ;;
  weston-gone) test_weston_gone ;;
  seatless) test_seatless ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
echo "passed: $case_name"
