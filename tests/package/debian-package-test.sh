#!/usr/bin/env bash
# The Debian package as a packager builds it and a user gets it:
#
#   debian-package-test.sh SOURCE_DIR GOLDEN_DIR
#
# builds the package twice from copies of the source in two different places, at once
# (dpkg-buildpackage -us -uc -b); the two builds must give the same bytes. lintian finds no error
# and no warning; the program and the display modules keep the hardening flags. The package,
# unpacked into a scratch root with dpkg-deb -x, runs there headless and draws the exact picture,
# finds its display modules in /usr/lib/<triplet>/glimmer, and its desktop entry starts
# /usr/games/glimmer; the SSH service's unit is there, disabled and stopped.
#
# Exits 77 (skipped) when a packaging tool is missing; scripts/install-deps.sh --tests installs them.
set -euo pipefail

readonly kSkipped=77
[[ $# -eq 2 ]] || { echo "usage: $0 SOURCE_DIR GOLDEN_DIR" >&2; exit 2; }
source_dir=$1 golden_dir=$2

for command in dpkg-buildpackage dh lintian readelf dpkg-deb desktop-file-validate convert; do
  if ! command -v "$command" > /dev/null; then
    echo "SKIPPED: $command is not installed (scripts/install-deps.sh --tests installs it)"
    exit "$kSkipped"
  fi
done
# The one picture check of the tests, and the numpy it needs.
picture_check=$(cd "$(dirname "$0")/../support" && pwd)/picture_check.py
if ! /usr/bin/python3 -c 'import numpy' 2> /dev/null; then
  echo "SKIPPED: python3 with numpy is not installed (scripts/install-deps.sh --tests installs it)"
  exit "$kSkipped"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
architecture=$(dpkg --print-architecture)
triplet=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
deb=glimmer_${version}_${architecture}.deb

# The files git tracks, as they are in the tree: changes not yet committed are built, but nothing
# git does not track (a scratch file, installed node modules) and no file deleted from the tree.
tracked_files() {
  LC_ALL=C comm -z -23 <(git ls-files -z --cached | LC_ALL=C sort -z) <(git ls-files -z --deleted | LC_ALL=C sort -z)
}

# What a clean clone holds: the tracked files, or else the tree without anything built.
copy_source() {
  local target=$1
  mkdir -p "$target"
  if git -C "$source_dir" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    (cd "$source_dir" && tracked_files | tar --null --verbatim-files-from -T - -cf -) | tar -xf - -C "$target"
  else
    tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . | tar -xf - -C "$target"
  fi
}

build_package() {
  local place=$1
  copy_source "$place/glimmer-$version"
  (cd "$place/glimmer-$version" && DEB_BUILD_OPTIONS="parallel=${jobs}" dpkg-buildpackage -us -uc -b) \
    > "$place/build.log" 2>&1 || { tail -40 "$place/build.log"; fail "dpkg-buildpackage failed in $place"; }
}

# Two builds at once, each with half the processors, in places of different names and depths.
jobs=$(( $(nproc) / 2 ))
(( jobs >= 1 )) || jobs=1
first=$work/first second=$work/the/second
mkdir -p "$first" "$second"
build_package "$first" & first_build=$!
build_package "$second" & second_build=$!
wait "$first_build" || exit 1
wait "$second_build" || exit 1

for package in "$deb" "glimmer-dbgsym_${version}_${architecture}.deb"; do
  if ! cmp -s "$first/$package" "$second/$package"; then
    mkdir -p "$work/one" "$work/two"
    dpkg-deb -R "$first/$package" "$work/one"
    dpkg-deb -R "$second/$package" "$work/two"
    diff -rq "$work/one" "$work/two" || true
    fail "$package is not reproducible: two builds of the same source differ"
  fi
done
echo "reproducible: $deb $(stat -c %s "$first/$deb") bytes, the same from both builds"

if ! lintian --fail-on error,warning --info "$first/glimmer_${version}_${architecture}.changes" > "$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  fail "lintian finds errors or warnings"
fi
if grep -E '^[EW]: ' "$work/lintian.log"; then
  fail "lintian finds errors or warnings"
fi
echo "lintian: no error, no warning; its notes:"
grep -E '^[IP]: ' "$work/lintian.log" || echo "(none)"

root=$work/root
dpkg-deb -x "$first/$deb" "$root"
program=$root/usr/games/glimmer
modules=$root/usr/lib/$triplet/glimmer

# Hardening: position-independent, read-only relocations bound at start, stack protector, fortified
# calls.
# (Each listing is read whole: grep -q ending a pipe early would fail it under pipefail.)
for binary in "$program" "$modules/glimmer-window.so" "$modules/glimmer-terminal.so" "$modules/glimmer-serve.so"; do
  [[ -f "$binary" ]] || fail "${binary#"$root"} is not in the package"
  headers=$(readelf -lW "$binary") dynamic=$(readelf -dW "$binary") symbols=$(readelf -sW --dyn-syms "$binary")
  [[ $headers == *GNU_RELRO* ]] || fail "${binary#"$root"} lacks RELRO"
  [[ $dynamic =~ BIND_NOW|FLAGS_1.*NOW ]] || fail "${binary#"$root"} is not bound now"
  [[ $symbols == *__stack_chk_fail* ]] || fail "${binary#"$root"} lacks the stack protector"
done
[[ $(readelf -hW "$program") == *"DYN (Position-Independent Executable"* ]] || fail "glimmer is not position-independent"
[[ $(readelf -sW --dyn-syms "$program") =~ __[a-z]+_chk@ ]] || fail "glimmer calls no fortified function"

# The installed program, headless, draws the exact picture.
"$program" --display=none --time 12:34:56.78 --passes 3 --pause 0 --snapshot "$work/tree.png" < /dev/null ||
  fail "the installed glimmer failed"
said=$("$picture_check" compare "$work/tree.png" "$golden_dir/worked-seed-3-passes.png") ||
  fail "the installed glimmer's picture is not the golden: $said"

# It loads its display modules from the package's place for them: without a desktop it says so,
# and without a terminal too, rather than that a module is missing.
why=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --display=window < /dev/null 2>&1 > /dev/null || true)
[[ "$why" == *"no desktop session"* ]] || fail "the installed glimmer did not load its window module: $why"
why=$(env TERM=dumb "$program" --display=terminal < /dev/null 2>&1 > /dev/null || true)
[[ "$why" == *"TERM=dumb"* || "$why" == *"no terminal"* ]] ||
  fail "the installed glimmer did not load its terminal module: $why"
# And the service's: it reads the host key, and refuses one that others can read.
printf 'not a key\n' > "$work/open-key" && chmod 644 "$work/open-key"
why=$("$program" --serve 127.0.0.1:0 --host-key "$work/open-key" < /dev/null 2>&1 > /dev/null || true)
[[ "$why" == *"can be read by other users"* ]] || fail "the installed glimmer did not load its service module: $why"

# The service's systemd unit is shipped, with the drop-in that moves it to port 22, and a first
# install neither enables nor starts it (the service manager's helpers stand in, logging).
cmp -s "$root/lib/systemd/system/glimmer-serve.service" "$source_dir/debian/glimmer.glimmer-serve.service" ||
  fail "the package does not ship the unit glimmer-serve.service as written"
[[ -f $root/usr/share/doc/glimmer/examples/glimmer-serve-port-22.conf ]] || fail "no port-22 drop-in among the examples"
dpkg-deb -e "$first/$deb" "$work/control"
mkdir -p "$work/helpers"
for helper in deb-systemd-helper deb-systemd-invoke systemctl; do
  # "debian-installed" fails: the package was never installed here before. The log's name is
  # read when the helper runs.
  # shellcheck disable=SC2016
  printf '#!/bin/sh\necho "%s $*" >> "$HELPERS_LOG"\n[ "$1" != debian-installed ]\n' "$helper" > "$work/helpers/$helper"
  chmod +x "$work/helpers/$helper"
done
: > "$work/helpers.log"
HELPERS_LOG=$work/helpers.log PATH="$work/helpers:$PATH" sh "$work/control/postinst" configure "" ||
  fail "the package's postinst failed on a first install"
if grep -E '^(deb-systemd-helper enable|deb-systemd-invoke|systemctl .*(start|enable))' "$work/helpers.log"; then
  fail "a first install enables or starts glimmer-serve.service"
fi

entry=$root/usr/share/applications/glimmer.desktop
desktop-file-validate "$entry" || fail "the packaged desktop entry is not valid"
grep -qx 'Exec=/usr/games/glimmer --display=window' "$entry" || fail "the entry does not start /usr/games/glimmer: $(grep ^Exec= "$entry")"
[[ -f $root/usr/share/man/man6/glimmer.6.gz ]] || fail "no manual page in section 6"
zcat "$root/usr/share/man/man6/glimmer.6.gz" | grep -qx 'XSECURELOCK_SAVER=/usr/games/glimmer xsecurelock' ||
  fail "the manual page does not name /usr/games/glimmer for xsecurelock"
for side in 16 32 48 64 128 256; do
  [[ -f $root/usr/share/icons/hicolor/${side}x${side}/apps/glimmer.png ]] || fail "no $side px icon"
done
[[ -f $root/usr/share/icons/hicolor/scalable/apps/glimmer.svg ]] || fail "no scalable icon"
[[ -f $root/usr/share/metainfo/invalid.glimmer.glimmer.metainfo.xml ]] || fail "no metainfo"
echo "PASSED: $deb builds reproducibly, is lintian clean and runs from a scratch root"
