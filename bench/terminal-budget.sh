#!/usr/bin/env bash
# The terminal display's budgets, measured on the real program in an optimised build: on a
# pseudo-terminal that answers like kitty, like a sixel terminal or like a plain one (symbols),
# the program twinkles with its default pause for a while; the probe reports the time to the first
# whole frame, the CPU time and the bytes written per second of animation after it, and the peak
# memory. Each figure is checked against its budget.
#
#   bench/terminal-budget.sh [BUILD_DIR] [SECONDS]      (bench/budget.sh; default 20 s)
set -euo pipefail
# shellcheck source=bench/budget.sh
source "$(dirname "$0")/budget.sh"
budget_arguments 20 "$@"

build_targets glimmer terminal_budget

probe=$build/tests/terminal/terminal_budget
program=$build/app/glimmer

# mode, columns, rows (cells of 10 x 20 pixels), COLORTERM, write budget in bytes per second.
# 64 x 25 and 64 x 26 give a 640 x 480 picture (sixel leaves five pixel rows under its bands).
runs=(
  "kitty 64 25 - 20480"
  "sixel 64 26 - 20480"
  "plain 80 24 truecolor 2048"
  "plain 80 24 - 2048"
  "plain 200 60 truecolor 2048"
)

budgets=()
for run in "${runs[@]}"; do
  read -r mode columns rows colours write_budget <<< "$run"
  [[ $colours == - ]] && colours=""
  line=$("$probe" "$program" "$mode" "$seconds" "$columns" "$rows" "$colours")
  declare -A measured=()
  for pair in $line; do
    measured[${pair%%=*}]=${pair#*=}
  done
  name=terminal_${measured[mode]}_${measured[terminal]}${colours:+_$colours}
  echo "${measured[mode]} (${measured[colours]}) on ${measured[terminal]} cells, ${measured[refreshes_per_s]} refreshes/s, ended ${measured[ended]}"
  figure "${name}_first_frame_ms ${measured[first_frame_ms]}"
  figure "${name}_cpu_ms_per_s ${measured[cpu_ms_per_s]}"
  figure "${name}_bytes_per_s ${measured[bytes_per_s]}"
  figure "${name}_peak_mb ${measured[peak_mb]}"
  budgets+=("$name $write_budget")
  [[ ${measured[ended]} == cleanly ]] || over_budget "$name: the program ended ${measured[ended]}"
done
echo -n "$figures"
for budget in "${budgets[@]}"; do
  read -r name write_budget <<< "$budget"
  check "${name}_first_frame_ms" 60
  check "${name}_cpu_ms_per_s" 5
  check "${name}_bytes_per_s" "$write_budget"
  check "${name}_peak_mb" 12
done
exit "$over"
