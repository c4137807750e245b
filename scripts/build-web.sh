#!/usr/bin/env bash
# Builds glimmer for a web page: index.html in build/web, or in the directory given, one file with
# the program inlined. Installs Debian's emscripten first when it is missing (through sudo when not
# root). Open it from the disk or serve it, e.g. index.html?time=12:34:56.78&passes=3. The
# directory holds the page and nothing else, so that serving it shows nothing of the build: the
# build itself goes beside it, into DIRECTORY-build (build/web-build).
#
#   scripts/build-web.sh [--tests] [--no-install] [DIRECTORY]
#
# --tests       also install what the page's tests need: Debian's chromium, firefox-esr and
#               WebKitWebDriver, and the tests' npm packages (tests/web/node_modules, from its
#               lockfile; no browser is downloaded)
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
tree="$out-build"
# Earlier builds were made in the page's directory itself. build/web is this script's own and is
# cleared of such a build; a directory given is left as it is.
if [[ -e $out/CMakeCache.txt ]]; then
  if [[ $out != "$root/build/web" ]]; then
    echo "build-web.sh: $out holds a build tree (CMakeCache.txt), which a server would serve with the page;" \
      "remove it or name another directory" >&2
    exit 2
  fi
  find "$out" -mindepth 1 -delete
fi
mkdir -p "$tree"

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
  cmake -S "$root/tools/fontconv" -B "$tree/host-fontconv" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$tree/host-fontconv" -j "$(nproc)" >/dev/null
  fontconv="$tree/host-fontconv/glimmer-fontconv"
fi

icons="${GLIMMER_ICON_DIR:-}"
if [[ -z $icons ]]; then
  cmake -S "$root" -B "$tree/host-icon" -DCMAKE_BUILD_TYPE=Release -DGLIMMER_PORTABLE_ONLY=ON \
    -DBUILD_TESTING=OFF "-DGLIMMER_FONTCONV_EXECUTABLE=$fontconv" >/dev/null
  cmake --build "$tree/host-icon" -j "$(nproc)" --target glimmer_icons >/dev/null
  icons="$tree/host-icon/icon/icons"
fi

emcmake cmake -S "$root" -B "$tree/page" \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DGLIMMER_PORTABLE_ONLY=ON -DBUILD_TESTING=OFF -DGLIMMER_WARNINGS_AS_ERRORS=ON \
  "-DGLIMMER_FONTCONV_EXECUTABLE=$fontconv" >/dev/null
cmake --build "$tree/page" -j "$(nproc)" --target glimmer_web glimmer_web_page
# The page's icon is the program's 32 px one, inlined like everything else so that the one file
# stays whole.
page="$tree/index.html"
icon_url="data:image/png;base64,$(base64 -w0 "$icons/hicolor/32x32/apps/glimmer.png")"
sed "s|<link rel=\"icon\" href=\"data:,\">|<link rel=\"icon\" type=\"image/png\" sizes=\"32x32\" href=\"$icon_url\">|" \
  "$tree/page/index.html" >"$page"
if ! grep -qF "href=\"$icon_url\"" "$page"; then
  echo "build-web.sh: $tree/page/index.html has no place for the icon (<link rel=\"icon\" href=\"data:,\">)" >&2
  exit 1
fi
# Whole or not at all: a server never serves half a page.
cp "$page" "$out/.index.html.new"
mv "$out/.index.html.new" "$out/index.html"
echo "Built $out/index.html"
