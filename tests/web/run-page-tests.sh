#!/usr/bin/env bash
# The page's tests: "build SITE" builds the page into the directory SITE; "BROWSER SITE [TESTS]"
# runs the tests of TESTS (page.test.mjs unless given) on it in that browser (chromium or firefox,
# headless, or webkit, WebKitGTK's MiniBrowser under an Xvfb of its own, for engines.test.mjs).
# Exits 77, the code ctest takes as "skipped", when emscripten or the browser is not installed.
#
#   tests/web/run-page-tests.sh build build/web-tests
#   tests/web/run-page-tests.sh firefox build/web-tests first-picture.test.mjs
#   tests/web/run-page-tests.sh webkit build/web-tests engines.test.mjs
set -euo pipefail
what="$1"
site="$2"
tests="${3:-page.test.mjs}"
here="$(cd "$(dirname "$0")" && pwd)"

skip() {
  echo "skipped: $1"
  exit 77
}

case "$what" in
  build)
    command -v emcmake >/dev/null || skip "emscripten is not installed (Debian package emscripten)"
    exec "$here/../../scripts/build-web.sh" --no-install "$site"
    ;;
  chromium)
    command -v chromium >/dev/null || command -v chromium-browser >/dev/null ||
      skip "chromium is not installed (Debian package chromium)"
    ;;
  firefox)
    command -v firefox-esr >/dev/null || command -v firefox >/dev/null ||
      skip "firefox is not installed (Debian package firefox-esr)"
    ;;
  webkit)
    command -v WebKitWebDriver >/dev/null || skip "WebKitWebDriver is not installed (Debian package webkit2gtk-driver)"
    command -v Xvfb >/dev/null || skip "Xvfb is not installed (Debian package xvfb)"
    ;;
  *)
    echo "run-page-tests.sh: unknown step $what (expected build, chromium, firefox or webkit)" >&2
    exit 2
    ;;
esac
[[ -f $site/index.html ]] || skip "the page was not built (emscripten is missing?)"
GLIMMER_BROWSER="$what" GLIMMER_WEB_DIR="$site" exec node --test "$here/$tests"
