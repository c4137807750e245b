#!/usr/bin/env bash
# Measures glimmer as a screen saver's hack against its budgets, under Xvfb: the processor time of
# the program and of the X server per second while the tree twinkles in the saver's window at the
# default pause; then, for the automatic choice of display, the time from start to the first
# picture and how many X connections the run opens (each start of SDL's video opens its own).
#
#   bench/saver-budget.sh [BUILD_DIR] [SECONDS]      (bench/budget.sh; default 30 s)
set -euo pipefail
# shellcheck source=bench/budget.sh
source "$(dirname "$0")/budget.sh"
budget_arguments 30 "$@"
needs_programs Xvfb xwininfo strace
build_targets glimmer window_x11_tool
glimmer=$build/app/glimmer
tool=$build/tests/window/window_x11_tool
needs_programs "$glimmer" "$tool"

# shellcheck source=tests/window/x-session.sh
source "$source_dir/tests/window/x-session.sh"
x_session_begin glimmer
start_x_server -screen 0 1024x768x24
server=$x_server_pid

# Processor time of a process so far, in clock ticks (user and system).
ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}
kTicksPerSecond=$(getconf CLK_TCK)
readonly kTicksPerSecond

start_saver_window "$tool"
start_program env XSCREENSAVER_WINDOW="$saver_window" "$glimmer" --root
program=$pid
sleep 2
program_before=$(ticks "$program")
server_before=$(ticks "$server")
sleep "$seconds"
program_used=$(($(ticks "$program") - program_before))
server_used=$(($(ticks "$server") - server_before))
kill -TERM "$program"
code=0
wait "$program" || code=$?
pid=

per_second() {
  awk -v ticks="$1" -v hz="$kTicksPerSecond" -v s="$seconds" 'BEGIN { printf "%.2f", ticks * 1000 / hz / s }'
}
figure saver_program_cpu_ms_per_s "$(per_second "$program_used")"
figure saver_server_cpu_ms_per_s "$(per_second "$server_used")"
figure saver_end_by_sigterm "$([[ $code == $((128 + 15)) ]] && echo yes || echo "no-($code)")"

# The automatic choice: the first picture, and the X connections of a whole run.
figure automatic_first_frame_ms \
  "$("$tool" measure 1 "$server" -- "$glimmer" | awk '$1 == "first_frame_ms" { print $2 }')"
strace -f -qq -e trace=connect -o "$work/connects" "$glimmer" --passes 1 --pause 0 < /dev/null > /dev/null 2>&1 || true
figure automatic_x_connections "$(grep -c 'X11-unix' "$work/connects" || true)"
echo -n "$figures"

check saver_program_cpu_ms_per_s 2
check saver_server_cpu_ms_per_s 1
check automatic_first_frame_ms 80
check automatic_x_connections 3
[[ "$(value saver_end_by_sigterm)" == yes ]] || over_budget "SIGTERM did not end the hack as a signal ends it"
exit "$over"
