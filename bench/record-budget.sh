#!/usr/bin/env bash
# What a recording costs: the peak resident set of a headless recording run of 1,000 and of 10,000
# passes (it must not grow with the length), and the size of the GIF beside what gifsicle -O3
# makes of the same frames (it must be no larger).
#
#   bench/record-budget.sh [BUILD_DIR] [SECONDS]      (bench/budget.sh; no rate, SECONDS unused)
set -euo pipefail
# shellcheck source=bench/budget.sh
source "$(dirname "$0")/budget.sh"
budget_arguments 0 "$@"
program=$build/app/glimmer
needs_programs "$program" gifsicle
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for passes in 1000 10000; do
  kb=$( { /usr/bin/time -f "%M" "$program" --display=none --time 12:34:56.78 --passes "$passes" \
            --pause 0 --record "$scratch/run.gif" </dev/null >/dev/null; } 2>&1 )
  figure "record_${passes}_peak_kb $kb"
  figure "record_${passes}_gif_bytes $(stat -c %s "$scratch/run.gif")"
done
# The same budget for both lengths, with room for the allocator's own noise.
figure record_peak_growth_kb $(( $(value record_10000_peak_kb) - $(value record_1000_peak_kb) ))

for seed in 12:34:56.78 00:00:00.00 23:59:59.99; do
  for passes in 1 10 100; do
    "$program" --display=none --time "$seed" --passes "$passes" --pause 250 --record "$scratch/ours.gif" </dev/null
    gifsicle -O3 "$scratch/ours.gif" -o "$scratch/gifsicle.gif"
    ours=$(stat -c %s "$scratch/ours.gif")
    theirs=$(stat -c %s "$scratch/gifsicle.gif")
    figure "record_${seed//[:.]/}_${passes}_bytes_over_gifsicle $((ours - theirs))"
  done
done
echo -n "$figures"
check record_peak_growth_kb 512
for seed in 12:34:56.78 00:00:00.00 23:59:59.99; do
  for passes in 1 10 100; do
    name=record_${seed//[:.]/}_${passes}_bytes_over_gifsicle
    # No larger than gifsicle's: at most 0 bytes over it (a negative figure is smaller, and fine).
    (( $(value "$name") <= 0 )) || over_budget "$name $(value "$name") > 0"
  done
done
exit "$over"
