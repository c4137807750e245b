#!/usr/bin/env bash
# Rewrites every golden picture in tests/golden from what the tests draw now, then lists the changed
# files. A changed golden is a changed picture: look at it before it is committed.
# Arguments go to ctest: -R PATTERN rewrites only the goldens of the tests it picks.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
GLIMMER_UPDATE_GOLDENS=1 ctest --preset dev "$@"
git status --short -- tests/golden
