#!/usr/bin/env bash
# Measures the window display against its budgets while the tree twinkles under Xvfb: the
# program's and the X server's processor time per second of animation, the rectangles drawn into
# the window per second, the program's peak memory and the time from start to the first picture.
#
#   bench/window-budget.sh [BUILD_DIR] [SECONDS] [-- PROGRAM ARGUMENT...]
#
# BUILD_DIR (default build/release) holds glimmer and tests/window/window_x11_tool; build them with
#   cmake --preset release -DBUILD_TESTING=ON && cmake --build build/release
# Without a program after "--", glimmer --display=window runs with its default pause. Exits 1 when
# a figure is over its budget.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
seconds=${2:-20}
shift $(( $# < 2 ? $# : 2 ))
[[ "${1:-}" == "--" ]] && shift
program=("$@")
if [[ ${#program[@]} -eq 0 ]]; then
  program=("$build/app/glimmer" --display=window)
fi
tool=$build/tests/window/window_x11_tool

for needed in Xvfb "$tool" "${program[0]}"; do
  if ! command -v "$needed" > /dev/null; then
    echo "window-budget: $needed is missing" >&2
    exit 2
  fi
done

# shellcheck source=tests/window/x-session.sh
source "$here/tests/window/x-session.sh"
x_session_begin "${program[0]##*/}"
start_x_server -screen 0 1600x1200x24
echo "measuring ${program[*]} for $seconds s on $DISPLAY"
figures=$("$tool" measure "$seconds" "$x_server_pid" -- "${program[@]}")
echo "$figures"

# shellcheck source=bench/budget.sh
source "$here/bench/budget.sh"
check program_cpu_ms_per_s 5
check server_cpu_ms_per_s 2
check presents_per_s 10
check peak_rss_mb 30
check first_frame_ms 80
if [[ "$(value exit_code)" != 0 ]]; then
  echo "closing the window ended the program with $(value exit_code)"
  over=1
fi
exit "$over"
