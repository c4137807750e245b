#!/usr/bin/env bash
# What a recording costs: the peak resident set of a headless recording run of 1,000 and of 10,000
# passes (it must not grow with the length); the CPU time of recording 1,000 passes at --pause 0
# against what gifsicle -O3 takes to optimise that same file (at most 0.8 of it), and the GIF's size
# beside gifsicle's output (no larger), for that run and for a few seeds and lengths.
#
#   bench/record-budget.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$here/build/release}
program="$build/app/glimmer"
[[ -x $program ]] || { echo "no $program: cmake --preset release && cmake --build --preset release" >&2; exit 2; }
command -v gifsicle >/dev/null || { echo "gifsicle is missing (Debian package gifsicle)" >&2; exit 2; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The CPU seconds (user and system) that a command takes.
cpu_seconds() {
  /usr/bin/time -o "$scratch/time" -f "%U %S" "$@" </dev/null >/dev/null
  awk '{ print $1 + $2 }' "$scratch/time"
}
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

failed=0
declare -A peak
for passes in 1000 10000; do
  peak[$passes]=$( { /usr/bin/time -f "%M" "$program" --display=none --time 12:34:56.78 --passes "$passes" \
                       --pause 0 --record "$scratch/run.gif" </dev/null >/dev/null; } 2>&1 )
  echo "peak resident set of a $passes-pass recording: ${peak[$passes]} KB ($(stat -c %s "$scratch/run.gif") bytes of GIF)"
done
# The same budget for both lengths, with room for the allocator's own noise.
if (( peak[10000] > peak[1000] + 512 )); then
  echo "the peak grows with the length of the recording" >&2
  failed=1
fi

# Turn about, the least of three each: both meet the same load on the machine.
record_s="" gifsicle_s=""
for _ in 1 2 3; do
  record_s=$(least "$(cpu_seconds "$program" --display=none --time 12:34:56.78 --passes 1000 --pause 0 \
                        --record "$scratch/ours.gif")" "$record_s")
  gifsicle_s=$(least "$(cpu_seconds gifsicle -O3 "$scratch/ours.gif" -o "$scratch/gifsicle.gif")" "$gifsicle_s")
done
figures="record_1000_passes_s $record_s
gifsicle_O3_s $gifsicle_s
record_to_gifsicle_time $(awk -v a="$record_s" -v b="$gifsicle_s" 'BEGIN { printf "%.3f", a / b }')
record_to_gifsicle_bytes $(awk -v a="$(stat -c %s "$scratch/ours.gif")" -v b="$(stat -c %s "$scratch/gifsicle.gif")" \
                            'BEGIN { printf "%.4f", a / b }')"
echo "$figures"
# shellcheck source=bench/budget.sh
source "$here/bench/budget.sh"
check record_to_gifsicle_time 0.8
check record_to_gifsicle_bytes 1
(( over == 0 )) || failed=1

for seed in 12:34:56.78 00:00:00.00 23:59:59.99; do
  for passes in 1 10 100; do
    "$program" --display=none --time "$seed" --passes "$passes" --pause 250 --record "$scratch/ours.gif" </dev/null
    gifsicle -O3 "$scratch/ours.gif" -o "$scratch/gifsicle.gif"
    ours=$(stat -c %s "$scratch/ours.gif")
    theirs=$(stat -c %s "$scratch/gifsicle.gif")
    echo "seed $seed, $passes passes: $ours bytes, gifsicle -O3 $theirs bytes"
    (( ours <= theirs )) || failed=1
  done
done
exit $failed
