#!/usr/bin/env bash
# What a recording costs: the peak resident set of a headless recording run of 1,000 and of 10,000
# passes (it must not grow with the length), and the size of the GIF beside what gifsicle -O3
# makes of the same frames (it must be no larger).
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
