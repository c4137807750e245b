#!/usr/bin/env bash
# Builds the page into the directory given and runs its tests in headless chromium. Exits 77, the
# code ctest takes as "skipped", when chromium or emscripten is not installed.
set -euo pipefail
site="$1"
here="$(cd "$(dirname "$0")" && pwd)"

skip() {
  echo "skipped: $1"
  exit 77
}
command -v emcmake >/dev/null || skip "emscripten is not installed (Debian package emscripten)"
command -v chromium >/dev/null || command -v chromium-browser >/dev/null ||
  skip "chromium is not installed (Debian package chromium)"

"$here/../../scripts/build-web.sh" --no-install "$site"
GLIMMER_WEB_DIR="$site" exec node --test "$here/page.test.mjs"
