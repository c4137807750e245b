#!/usr/bin/env bash
# Measures the web page's first picture against its budget (150 ms from the start of the page's
# load to the picture on the canvas, the fastest of five fresh loads) in Debian's chromium and
# firefox-esr, and its size gzipped against 65 KB. Run it on a quiet machine: the figure is a time.
#
#   bench/page-budget.sh [BUILD_DIR] [SECONDS]      (bench/budget.sh; no rate, SECONDS unused)
#
# The page is the one the build's page tests built (BUILD_DIR/tests/web/site); where there is none,
# it is built into a temporary directory first. Needs what `scripts/install-deps.sh --tests`
# installs (emscripten, node with tests/web's packages, the browsers).
set -euo pipefail
# shellcheck source=bench/budget.sh
source "$(dirname "$0")/budget.sh"
budget_arguments 0 "$@"
runner=$source_dir/tests/web/run-page-tests.sh
needs_programs node
if [[ ! -f $source_dir/tests/web/node_modules/puppeteer-core/package.json ]]; then
  echo "${0##*/}: tests/web's packages are missing: (cd tests/web && npm ci), which scripts/install-deps.sh --tests runs" >&2
  exit 2
fi
site=$build/tests/web/site
if [[ ! -f $site/index.html ]]; then
  site=$(mktemp -d)
  trap 'rm -rf "$site" "$site-build"' EXIT
  "$runner" build "$site"
fi

figure page_gzipped_bytes "$(gzip -9 -c "$site/index.html" | wc -c)"
echo -n "$figures"
check page_gzipped_bytes $((65 * 1024))

for browser in chromium firefox; do
  code=0
  "$runner" "$browser" "$site" first-picture.test.mjs || code=$?
  case $code in
    0) ;;
    77) echo "${0##*/}: the first picture in $browser cannot be measured here (above)" >&2; exit 2 ;;
    *) over_budget "the first picture in $browser (above)" ;;
  esac
done
exit "$over"
