#!/usr/bin/env bash
# What a recording costs: the peak resident set of a headless recording run of 1,000 and of 10,000
# passes (it must not grow with the length); the CPU time of recording 1,000 passes at --pause 0
# against what gifsicle -O3 takes to optimise that same file (at most 0.8 of it), and the GIF's size
# beside gifsicle's output (no larger), for that run and for a few seeds and lengths.
#
#   bench/record-budget.sh [BUILD_DIR] [SECONDS]      (bench/budget.sh; no rate, SECONDS unused)
set -euo pipefail
# shellcheck source=bench/budget.sh
source "$(dirname "$0")/budget.sh"
budget_arguments 0 "$@"
needs_programs gifsicle
build_targets glimmer
program=$build/app/glimmer
needs_programs "$program"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The CPU seconds (user and system) that a command takes.
cpu_seconds() {
  /usr/bin/time -o "$scratch/time" -f "%U %S" "$@" </dev/null >/dev/null
  awk '{ print $1 + $2 }' "$scratch/time"
}
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

for passes in 1000 10000; do
  kb=$( { /usr/bin/time -f "%M" "$program" --display=none --time 12:34:56.78 --passes "$passes" \
            --pause 0 --record "$scratch/run.gif" </dev/null >/dev/null; } 2>&1 )
  figure "record_${passes}_peak_kb $kb"
  figure "record_${passes}_gif_bytes $(stat -c %s "$scratch/run.gif")"
done
# The same budget for both lengths, with room for the allocator's own noise; a longer run that
# peaked lower grew by nothing (a negative figure would read as not measured).
growth=$(( $(value record_10000_peak_kb) - $(value record_1000_peak_kb) ))
figure record_peak_growth_kb $(( growth > 0 ? growth : 0 ))

# Turn about, the least of three each: both meet the same load on the machine.
record_s="" gifsicle_s=""
for _ in 1 2 3; do
  record_s=$(least "$(cpu_seconds "$program" --display=none --time 12:34:56.78 --passes 1000 --pause 0 \
                        --record "$scratch/ours.gif")" "$record_s")
  gifsicle_s=$(least "$(cpu_seconds gifsicle -O3 "$scratch/ours.gif" -o "$scratch/gifsicle.gif")" "$gifsicle_s")
done
figure "record_1000_passes_s $record_s"
figure "gifsicle_O3_s $gifsicle_s"
figure "record_to_gifsicle_time $(awk -v a="$record_s" -v b="$gifsicle_s" 'BEGIN { printf "%.3f", a / b }')"
figure "record_to_gifsicle_bytes $(awk -v a="$(stat -c %s "$scratch/ours.gif")" \
                                      -v b="$(stat -c %s "$scratch/gifsicle.gif")" 'BEGIN { printf "%.4f", a / b }')"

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
check record_to_gifsicle_time 0.8
check record_to_gifsicle_bytes 1
for seed in 12:34:56.78 00:00:00.00 23:59:59.99; do
  for passes in 1 10 100; do
    name=record_${seed//[:.]/}_${passes}_bytes_over_gifsicle
    # No larger than gifsicle's: at most 0 bytes over it (a negative figure is smaller, and fine).
    (( $(value "$name") <= 0 )) || over_budget "$name $(value "$name") > 0"
  done
done
exit "$over"
