#!/usr/bin/env bash
# Measures the web page's first picture against its budget (150 ms from the start of the page's
# load to the picture on the canvas, the fastest of five fresh loads) in Debian's chromium and
# firefox-esr. Run it on a quiet machine: the figure is a time.
#
#   bench/page-budget.sh [SITE_DIR]
#
# SITE_DIR holds a built page (scripts/build-web.sh SITE_DIR); without it the page is built into a
# temporary directory first. Needs what `scripts/install-deps.sh --tests` installs (emscripten,
# node with tests/web's packages, the browsers). Exits 1 when a browser is over the budget.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
runner=$here/tests/web/run-page-tests.sh
site=${1:-}
if [[ -z $site ]]; then
  site=$(mktemp -d)
  trap 'rm -rf "$site"' EXIT
  "$runner" build "$site"
fi

status=0
for browser in chromium firefox; do
  "$runner" "$browser" "$site" first-picture.test.mjs || status=1
done
exit "$status"
