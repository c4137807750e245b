#!/usr/bin/env bash
# The memory of a whole headless run: peak resident set of glimmer drawing 100 passes into memory
# and writing the snapshot, the most of three runs, against the budget of 5 MB.
#
#   bench/headless-budget.sh [BUILD_DIR] [SECONDS]      (bench/budget.sh; no rate, SECONDS unused)
set -euo pipefail
# shellcheck source=bench/budget.sh
source "$(dirname "$0")/budget.sh"
budget_arguments 0 "$@"
build_targets glimmer
program=$build/app/glimmer
needs_programs "$program"
snapshot=$(mktemp --suffix=.png)
trap 'rm -f "$snapshot"' EXIT

peak_kb=0
for _ in 1 2 3; do
  kb=$( { /usr/bin/time -f "%M" "$program" --display=none --time 12:34:56.78 --passes 100 --pause 0 \
            --snapshot "$snapshot" </dev/null >/dev/null; } 2>&1 )
  (( kb > peak_kb )) && peak_kb=$kb
done
figure headless_peak_kb "$peak_kb"
echo -n "$figures"
check headless_peak_kb 5120
exit "$over"
