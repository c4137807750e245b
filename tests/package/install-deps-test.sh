#!/usr/bin/env bash
# scripts/install-deps.sh and scripts/run as a newcomer meets them, in a copy of the scripts in a
# place whose path holds a space, with dpkg-query, apt-get and sudo standing in for Debian's:
#
#   install-deps-test.sh SOURCE_DIR
#
# Not root and no sudo that can be used: one message naming the missing packages and the line to
# run as root, exit 1, nothing installed and nothing built. The run-only list holds nothing only the
# tests use. Able to install: apt's output goes to the log, the screen shows a line for each step.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
clone="$work/my projects/glimmer"
stubs="$work/stubs"
mkdir -p "$clone/scripts" "$stubs"
cp "$source_dir/scripts/install-deps.sh" "$source_dir/scripts/run" "$clone/scripts/"

# Every package is installed but those in $MISSING ("all": none is).
cat > "$stubs/dpkg-query" << 'EOF'
#!/bin/sh
for package; do :; done
case " $MISSING " in
  *" all "* | *" $package "*) exit 1 ;;
esac
printf 'install ok installed'
EOF
# apt as loud as the real one, and a note of each call.
cat > "$stubs/apt-get" << 'EOF'
#!/bin/sh
echo "$*" >> "$APT_CALLS"
seq 1 500 | sed 's/^/Unpacking package /'
echo "dpkg: warning: one for standard error" >&2
EOF
# A sudo that refuses, like a user not in the sudoers file; or one that may be used.
cat > "$stubs/sudo-refusing" << 'EOF'
#!/bin/sh
echo "Sorry, user $(id -un) may not run sudo on this host." >&2
exit 1
EOF
cat > "$stubs/sudo-usable" << 'EOF'
#!/bin/sh
[ "$1" = -n ] && shift
exec "$@"
EOF
chmod 755 "$stubs"/*

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Runs a script of the copy with the stubs first on the path, as the test's user or, with
# --not-root, as an ordinary one (nobody, when the test runs as root); its standard error in
# $work/said.
run_script() {
  local user=()
  if [[ $1 == --not-root ]]; then
    shift
    [[ $EUID -ne 0 ]] || user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  ln -sf "sudo-$1" "$stubs/sudo"
  shift
  env PATH="$stubs:$PATH" APT_CALLS="$work/apt-calls" "${user[@]}" "$@" < /dev/null > /dev/null 2> "$work/said"
}

# Not root, no usable sudo: the same one message from both scripts.
expected="install-deps.sh: glimmer needs these Debian packages, which are not installed:
  libsdl2-dev libchafa-dev
This is not root and sudo cannot be used here; as root, run:
  apt-get install --no-install-recommends libsdl2-dev libchafa-dev"
for script in install-deps.sh run; do
  status=0
  MISSING="libsdl2-dev libchafa-dev" run_script --not-root refusing "$clone/scripts/$script" || status=$?
  [[ $status -eq 1 ]] || fail "$script without root or sudo: exit $status, not 1"
  [[ $(cat "$work/said") == "$expected" ]] || fail "$script without root or sudo said:
$(cat "$work/said")
instead of:
$expected"
done
[[ ! -e $work/apt-calls ]] || fail "apt-get was run without root: $(cat "$work/apt-calls")"
[[ ! -e $clone/build ]] || fail "something was built or logged without the packages: $(ls "$clone/build")"

# What a release build never uses is not asked for when it alone is wanted.
MISSING=all run_script --not-root refusing "$clone/scripts/install-deps.sh" || true
for package in googletest libgtest-dev libgmock-dev libsixel-dev libbenchmark-dev; do
  [[ " $(sed -n 2p "$work/said") " != *" $package "* ]] || fail "the run-only list holds $package"
done

# Able to install (root itself, or a sudo that may be used): apt in the log, a line a step on screen.
status=0
MISSING="libchafa-dev" run_script usable "$clone/scripts/install-deps.sh" || status=$?
[[ $status -eq 0 ]] || fail "installing: exit $status: $(cat "$work/said")"
log="$clone/build/install-deps.log"
steps=$(cat "$work/said")
expected_steps="install-deps.sh: installing the missing Debian packages (log: $log): libchafa-dev
install-deps.sh: updating the package lists
install-deps.sh: installing the packages"
[[ $steps == "$expected_steps" ]] || fail "installing showed:
$steps
instead of:
$expected_steps"
[[ -f $log && $(grep -c '^Unpacking package' "$log") -eq 1000 ]] || fail "apt's output is not all in the log"
grep -q '^dpkg: warning' "$log" || fail "apt's standard error is not in the log"
[[ $(cat "$work/apt-calls" 2> /dev/null) == *"install -y --no-install-recommends libchafa-dev" ]] ||
  fail "apt-get was not asked for the missing package: $(cat "$work/apt-calls" 2> /dev/null)"

[[ $failures -eq 0 ]] || exit 1
echo "PASSED: without root the scripts name the packages and the line to run; with it, apt talks to the log"
