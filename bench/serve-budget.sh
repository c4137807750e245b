#!/usr/bin/env bash
# The service's budgets under a crowd (bench/serve-load.py on an optimised build): 10, 100 and
# 1,000 viewers of every kind at once, over SSH on loopback, hold at most one core and at most
# 100 MB + 64 KB per viewer; a newcomer's first picture comes within 150 ms of its probe's answer;
# 10,000 connect/disconnect cycles leave memory and open files flat. Prints the table.
#
#   bench/serve-budget.sh [--quick] [BUILD_DIR] [SECONDS]      (bench/budget.sh; default 10 s)
#
# SECONDS is how long each crowd is measured; --quick measures crowds of 10 and 100 for 3 s and
# 500 cycles.
set -euo pipefail
# shellcheck source=bench/budget.sh
source "$(dirname "$0")/budget.sh"
quick=()
if [[ ${1:-} == --quick ]]; then
  quick=(--quick)
  shift
fi
budget_arguments 10 "$@"
build_targets glimmer glimmer_serve_module
program=$build/app/glimmer
needs_programs "$program" ssh
seconds_given=()
[[ $# -ge 2 ]] && seconds_given=(--seconds "$seconds")
"$source_dir/bench/serve-load.py" "${quick[@]}" "${seconds_given[@]}" "$program"
