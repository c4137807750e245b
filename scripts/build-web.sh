#!/usr/bin/env bash
# Builds glimmer for a web page: index.html in build/web, or in the directory given, one file with
# the program inlined. Installs Debian's emscripten first when it is missing (through sudo when not
# root). Open it from the disk or serve it, e.g. index.html?time=12:34:56.78&passes=3.
#
#   scripts/build-web.sh [--tests] [--no-install] [DIRECTORY]
#
# --tests       also install what the page's tests need: Debian's chromium and firefox-esr and
#               the tests' npm packages (tests/web/node_modules, from its lockfile; no browser is
#               downloaded)
# --no-install  install nothing; a missing tool fails the build
#
# The font converter runs on this machine, so it is built natively first, unless
# GLIMMER_FONTCONV_EXECUTABLE names one already built; so is the icon maker, whose 32 px icon is
# the page's, unless GLIMMER_ICON_DIR names the icons a native build made.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

install=yes
tests=no
out="$root/build/web"
for argument in "$@"; do
  case "$argument" in
    --tests) tests=yes ;;
    --no-install) install=no ;;
    -*) echo "build-web.sh: unknown option $argument (expected --tests or --no-install)" >&2; exit 2 ;;
    *) out="$argument" ;;
  esac
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"

if [[ $install == yes ]]; then
  if [[ $tests == yes ]]; then
    "$root/scripts/install-deps.sh" --tests
  else
    "$root/scripts/install-deps.sh" --web
  fi
fi

# Debian's emscripten finds its own node modules only through NODE_PATH when optimising, and
# keeps a prebuilt, read-only cache of its system libraries that a cache elsewhere would not have.
export NODE_PATH=/usr/share/nodejs
unset EM_CACHE

fontconv="${GLIMMER_FONTCONV_EXECUTABLE:-}"
if [[ -z $fontconv ]]; then
  cmake -S "$root/tools/fontconv" -B "$out/host-fontconv" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$out/host-fontconv" -j "$(nproc)" >/dev/null
  fontconv="$out/host-fontconv/glimmer-fontconv"
fi

icons="${GLIMMER_ICON_DIR:-}"
if [[ -z $icons ]]; then
  cmake -S "$root" -B "$out/host-icon" -DCMAKE_BUILD_TYPE=Release -DGLIMMER_PORTABLE_ONLY=ON \
    -DBUILD_TESTING=OFF "-DGLIMMER_FONTCONV_EXECUTABLE=$fontconv" >/dev/null
  cmake --build "$out/host-icon" -j "$(nproc)" --target glimmer_icons >/dev/null
  icons="$out/host-icon/icon/icons"
fi

emcmake cmake -S "$root" -B "$out" \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DGLIMMER_PORTABLE_ONLY=ON -DBUILD_TESTING=OFF -DGLIMMER_WARNINGS_AS_ERRORS=ON \
  "-DGLIMMER_FONTCONV_EXECUTABLE=$fontconv" >/dev/null
cmake --build "$out" -j "$(nproc)" --target glimmer_web glimmer_web_page
# The page's icon is the program's 32 px one, inlined like everything else so that the one file
# stays whole.
icon_url="data:image/png;base64,$(base64 -w0 "$icons/hicolor/32x32/apps/glimmer.png")"
sed -i "s|<link rel=\"icon\" href=\"data:,\">|<link rel=\"icon\" type=\"image/png\" sizes=\"32x32\" href=\"$icon_url\">|" \
  "$out/index.html"
if ! grep -qF "href=\"$icon_url\"" "$out/index.html"; then
  echo "build-web.sh: $out/index.html has no place for the icon (<link rel=\"icon\" href=\"data:,\">)" >&2
  exit 1
fi
echo "Built $out/index.html"
