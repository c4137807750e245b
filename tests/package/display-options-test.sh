#!/usr/bin/env bash
# glimmer as a packager builds it without its window and its terminal, in a place whose path holds
# a space:
#
#   display-options-test.sh SOURCE_DIR GOLDEN_DIR CXX_COMPILER FONT_CONVERTER
#
# A wanted display whose library is missing stops the configure naming the Debian package and the
# option that leaves the display out. Built with both left out, the program holds no display
# module, draws the exact picture headless, and says which displays it lacks: in --version, when it
# goes headless for want of them, and when one is asked for.
#
# Exits 77 (skipped) when python3 with numpy, for the picture check, is missing.
set -euo pipefail

readonly kSkipped=77
[[ $# -eq 4 ]] || { echo "usage: $0 SOURCE_DIR GOLDEN_DIR CXX_COMPILER FONT_CONVERTER" >&2; exit 2; }
source_dir=$1 golden_dir=$2 compiler=$3 converter=$4
picture_check=$(cd "$(dirname "$0")/../support" && pwd)/picture_check.py
if ! /usr/bin/python3 -c 'import numpy' 2> /dev/null; then
  echo "SKIPPED: python3 with numpy is not installed (scripts/install-deps.sh --tests installs it)"
  exit "$kSkipped"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

configure() {
  local build=$1
  shift
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" \
    -DGLIMMER_FONTCONV_EXECUTABLE="$converter" -DGLIMMER_WARNINGS_AS_ERRORS=ON "$@" > "$build.log" 2>&1
}

# A missing library, each display's own: the package to install and the option to leave it out.
missing_cases=(
  "window|libsdl2-dev|-DGLIMMER_WINDOW=OFF|-DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DGLIMMER_TERMINAL=OFF"
  "terminal|libchafa-dev|-DGLIMMER_TERMINAL=OFF|-DGLIMMER_WINDOW=OFF"
)
for row in "${missing_cases[@]}"; do
  IFS='|' read -r display package option arguments <<< "$row"
  build="$work/without $display"
  mkdir -p "$build"
  # shellcheck disable=SC2086 # the case's arguments are words of their own
  if PKG_CONFIG_LIBDIR="$work/no pkg-config files" configure "$build" $arguments; then
    fail "the configure went on without the $display display's library"
  fi
  said=$(tr -s ' \n' ' ' < "$build.log")
  [[ $said == *"$package"* && $said == *"$option"* ]] ||
    fail "without the $display display's library the configure does not name $package and $option: $said"
done

# Both displays left out: the program alone, headless.
build="$work/no displays/build"
mkdir -p "$build"
configure "$build" -DGLIMMER_WINDOW=OFF -DGLIMMER_TERMINAL=OFF || { cat "$build.log"; fail "configure"; exit 1; }
cmake --build "$build" --target glimmer -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" > "$build.build.log" 2>&1 ||
  { tail -40 "$build.build.log"; fail "build"; exit 1; }
program=$build/app/glimmer
modules=$(find "$build" -name 'glimmer-*.so')
[[ -z $modules ]] || fail "a display module was built: $modules"

# Nothing for a desktop or a saver is installed where no window can open; the manual is.
doc_install=$(cat "$build/doc/cmake_install.cmake")
for unwanted in glimmer.desktop xscreensaver metainfo; do
  [[ $doc_install != *"$unwanted"* ]] || fail "a build without the window installs $unwanted"
done
[[ $doc_install == *glimmer.6* ]] || fail "a build without the window installs no manual page"

version=$("$program" --version)
[[ $version == *"displays: headless (this build is without: window, terminal)"* ]] ||
  fail "--version does not say which displays are lacking: $version"

run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u SSH_CONNECTION -u SSH_TTY setsid -w "$program" "$@" < /dev/null \
    > "$work/report" 2> "$work/said"
}
run --time 12:34:56.78 --passes 3 --pause 0 --snapshot "$work/tree.png" || fail "the headless run failed"
said=$(cat "$work/said")
expected="glimmer: the window display is not in this build of glimmer (GLIMMER_WINDOW=OFF)
glimmer: the terminal display is not in this build of glimmer (GLIMMER_TERMINAL=OFF)"
[[ $said == "$expected" ]] || fail "headless for want of both displays, it said:
$said
instead of:
$expected"
compared=$(/usr/bin/python3 "$picture_check" compare "$work/tree.png" "$golden_dir/worked-seed-3-passes.png") ||
  fail "the picture is not the golden: $compared"

for display in window terminal; do
  option=GLIMMER_${display^^}
  run --display="$display" --passes 0 --pause 0 || fail "--display=$display: exit $?"
  [[ $(cat "$work/said") == "glimmer: the $display display is not in this build of glimmer ($option=OFF)" ]] ||
    fail "--display=$display said: $(cat "$work/said")"
  grep -q "Illegal function call in module GLIMMER3" "$work/report" ||
    fail "--display=$display: no run-time error report: $(cat "$work/report")"
done

[[ $failures -eq 0 ]] || exit 1
echo "PASSED: a missing display library names its package and option; without both displays glimmer runs headless and says so"
