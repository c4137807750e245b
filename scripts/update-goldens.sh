#!/usr/bin/env bash
# Rewrites the goldens in tests/golden whose pictures changed, and only those, then lists them.
# It runs only the tests that compare with a golden. Each compares by decoded pixels and palette,
# never by file bytes, and on a mismatch leaves the picture it drew in build/dev/tests/golden as
# <name>.actual.<extension>; that picture replaces tests/golden/<name>.<extension>. A golden whose
# pixels still agree keeps its file, byte for byte. A changed golden is a changed picture: look at
# it before it is committed.
set -euo pipefail
cd "$(dirname "$0")/.."

# The ctest names (regular expressions) of the tests that hold a golden. A new golden test is one
# more line here.
golden_tests=(
  '^StaticScene\.MatchesItsGolden$'
  '^Twinkle\.WorkedSeedPicksAndLooksAfterOneAndThreePasses$'
  '^Scene/GoldenRuns\.'
)

readonly actual_dir=build/dev/tests/golden
pattern=$(IFS='|'; echo "${golden_tests[*]}")

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"

for test in "${golden_tests[@]}"; do
  listed=$(ctest --preset dev -N -R "$test" || true)
  if ! grep -q 'Test *#' <<< "$listed"; then
    echo "update-goldens.sh: no test is named like $test; update the list in $0" >&2
    exit 1
  fi
done

# Evidence left by an earlier run would pass for a picture of this one.
mkdir -p "$actual_dir"
find "$actual_dir" -maxdepth 1 -name '*.actual.*' -delete
# The tests whose golden differs fail here: that is what this run is for.
ctest --preset dev -j "$(nproc)" -R "$pattern" >/dev/null || true

rewritten=0
for evidence in "$actual_dir"/*.actual.*; do
  [[ -e $evidence ]] || continue
  file=${evidence##*/}
  golden="tests/golden/${file%%.actual.*}.${file##*.actual.}"
  cp "$evidence" "$golden"
  echo "rewrote $golden"
  rewritten=$((rewritten + 1))
done
echo "$rewritten golden(s) rewritten"

# Now every golden test must pass; one that still fails failed for another reason than its picture.
if ! ctest --preset dev -j "$(nproc)" -R "$pattern"; then
  echo "update-goldens.sh: the tests above fail with the goldens rewritten; see their output" >&2
  exit 1
fi
git status --short -- tests/golden
