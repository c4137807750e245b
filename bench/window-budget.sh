#!/usr/bin/env bash
# Measures the window display against its budgets while the tree twinkles under Xvfb: the
# program's and the X server's processor time per second of animation, the rectangles drawn into
# the window per second, the program's peak memory and the time from start to the first picture.
#
#   bench/window-budget.sh [BUILD_DIR] [SECONDS] [-- PROGRAM ARGUMENT...]   (bench/budget.sh; 20 s)
#
# Without a program after "--", glimmer --display=window runs with its default pause.
set -euo pipefail
# shellcheck source=bench/budget.sh
source "$(dirname "$0")/budget.sh"
arguments=()
while [[ $# -gt 0 && $1 != -- ]]; do
  arguments+=("$1")
  shift
done
[[ ${1:-} != -- ]] || shift
budget_arguments 20 "${arguments[@]}"
program=("$@")
needs_programs Xvfb
if [[ ${#program[@]} -eq 0 ]]; then
  build_targets glimmer window_x11_tool
  program=("$build/app/glimmer" --display=window)
else
  build_targets window_x11_tool
fi
tool=$build/tests/window/window_x11_tool
needs_programs "$tool" "${program[0]}"

# shellcheck source=tests/window/x-session.sh
source "$source_dir/tests/window/x-session.sh"
x_session_begin "${program[0]##*/}"
start_x_server -screen 0 1600x1200x24
echo "measuring ${program[*]} for $seconds s on $DISPLAY"
figure "$("$tool" measure "$seconds" "$x_server_pid" -- "${program[@]}")"
echo -n "$figures"

check program_cpu_ms_per_s 5
check server_cpu_ms_per_s 2
check presents_per_s 10
check peak_rss_mb 30
check first_frame_ms 80
[[ "$(value exit_code)" == 0 ]] || over_budget "closing the window ended the program with $(value exit_code)"
exit "$over"
