#!/usr/bin/env bash
# The memory of a whole headless run: peak resident set of glimmer drawing 100 passes into memory
# and writing the snapshot, against the budget of 5 MB.
#
#   bench/headless-budget.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$here/build/release}
program="$build/app/glimmer"
[[ -x $program ]] || { echo "no $program: cmake --preset release && cmake --build --preset release" >&2; exit 2; }
snapshot="$(mktemp --suffix=.png)"
trap 'rm -f "$snapshot"' EXIT

peak_kb=0
for _ in 1 2 3; do
  kb=$( { /usr/bin/time -f "%M" "$program" --display=none --time 12:34:56.78 --passes 100 --pause 0 \
            --snapshot "$snapshot" </dev/null >/dev/null; } 2>&1 )
  (( kb > peak_kb )) && peak_kb=$kb
done
echo "peak resident set of a 100-pass headless run with snapshot: ${peak_kb} KB (budget 5120 KB)"
(( peak_kb <= 5120 ))
