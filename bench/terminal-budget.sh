#!/usr/bin/env bash
# The terminal display's budgets, measured on the real program in an optimised build: on a
# pseudo-terminal that answers like kitty, like a sixel terminal or like a plain one (symbols),
# the program twinkles with its default pause for a while; the probe reports the time to the first
# whole frame, the CPU time and the bytes written per second of animation after it, and the peak
# memory. Each figure is checked against its budget.
#
#   bench/terminal-budget.sh [SECONDS] [BUILD_DIR]
set -euo pipefail

seconds=${1:-20}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${2:-$source_dir/build/bench-terminal}

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target glimmer terminal_budget >/dev/null

probe=$build_dir/tests/terminal/terminal_budget
program=$build_dir/app/glimmer

# mode, columns, rows (cells of 10 x 20 pixels), COLORTERM, write budget in bytes per second.
# 64 x 25 and 64 x 26 give a 640 x 480 picture (sixel leaves five pixel rows under its bands).
runs=(
  "kitty 64 25 - 20480"
  "sixel 64 26 - 20480"
  "plain 80 24 truecolor 2048"
  "plain 80 24 - 2048"
  "plain 200 60 truecolor 2048"
)

failed=0
check() {  # name value budget unit
  if awk -v v="$2" -v b="$3" 'BEGIN { exit !(v <= b) }'; then
    printf '    %-22s %10s %-6s (budget %s)\n' "$1" "$2" "$4" "$3"
  else
    printf '    %-22s %10s %-6s (budget %s)  OVER BUDGET\n' "$1" "$2" "$4" "$3"
    failed=1
  fi
}

for run in "${runs[@]}"; do
  read -r mode columns rows colours write_budget <<<"$run"
  [[ $colours == - ]] && colours=""
  line=$("$probe" "$program" "$mode" "$seconds" "$columns" "$rows" "$colours")
  declare -A figure=()
  for pair in $line; do
    figure[${pair%%=*}]=${pair#*=}
  done
  echo "${figure[mode]} (${figure[colours]}) on ${figure[terminal]} cells, ${figure[refreshes_per_s]} refreshes/s, ended ${figure[ended]}:"
  check "first whole frame" "${figure[first_frame_ms]}" 60 ms
  check "CPU" "${figure[cpu_ms_per_s]}" 5 "ms/s"
  check "writes" "${figure[bytes_per_s]}" "$write_budget" "B/s"
  check "peak memory" "${figure[peak_mb]}" 12 MB
  [[ ${figure[ended]} == cleanly ]] || failed=1
done
exit $failed
