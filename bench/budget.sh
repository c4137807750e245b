# shellcheck shell=bash disable=SC2034  # `over` is read by the scripts that source this
# Sourced by every budget script: their one argument order, the build they measure, and the figures
# a measurement printed, one "name value" a line, held against their limits. Each script takes
#
#   bench/NAME-budget.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR (default build/release) is the optimised build; the script builds there what it
# measures (build_targets), so any build of the README's will do, or none yet. SECONDS is how long
# a rate is measured, where a figure is one. Each exits 1 when a figure is over its budget, 2 when
# it cannot measure.
#
# After budget_arguments DEFAULT_SECONDS "$@" the script has
#   source_dir  the checkout;  build  BUILD_DIR;  seconds  SECONDS
# then it adds to `figures` (figure NAME VALUE), prints them and holds them with check NAME LIMIT;
# `over` is 1 once any figure is over its budget (or over_budget said why), the script's status.

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
figures=
over=0

budget_arguments() {
  local default_seconds=$1
  shift
  if [[ $# -gt 2 || ${1:-} == -* ]]; then
    echo "usage: $0 [BUILD_DIR] [SECONDS]" >&2
    exit 2
  fi
  build=${1:-$source_dir/build/release}
  seconds=${2:-$default_seconds}
  [[ $seconds =~ ^[0-9]+$ ]] || { echo "$0: SECONDS must be a whole number, not $seconds" >&2; exit 2; }
}

# Builds the targets the script measures in BUILD_DIR: configured first when it is not yet (as the
# release preset), and with the tests turned on where they are off, since the probes are among
# them. CMake's output goes to a log, shown when a step fails; the script then ends with 2.
build_targets() {
  local log
  log=$(mktemp)
  if [[ ! -f $build/CMakeCache.txt ]]; then
    echo "${0##*/}: configuring $build, optimised, with the tests" >&2
    if [[ $build == "$source_dir/build/release" ]]; then
      (cd "$source_dir" && cmake --preset release -DBUILD_TESTING=ON) > "$log" 2>&1 || build_failed "$log" configuring
    else
      cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON > "$log" 2>&1 ||
        build_failed "$log" configuring
    fi
  elif ! grep -qx 'BUILD_TESTING:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "${0##*/}: turning the tests on in $build, for the probes among them" >&2
    cmake -S "$source_dir" -B "$build" -DBUILD_TESTING=ON > "$log" 2>&1 || build_failed "$log" configuring
  fi
  echo "${0##*/}: building $* in $build" >&2
  cmake --build "$build" -j"$(nproc)" --target "$@" > "$log" 2>&1 || build_failed "$log" "building $*"
  rm -f "$log"
}

build_failed() {
  tail -n 30 "$1" >&2
  rm -f "$1"
  echo "${0##*/}: $2 in $build failed (above)" >&2
  exit 2
}

# Stops the script unless each file is there and can run (a program of the build, or a tool).
needs_programs() {
  local needed
  for needed in "$@"; do
    command -v "$needed" > /dev/null && continue
    if [[ $needed == "$build"/* ]]; then
      echo "${0##*/}: no $needed after building $build (above)" >&2
    else
      echo "${0##*/}: $needed is missing (scripts/install-deps.sh --tests installs it)" >&2
    fi
    exit 2
  done
}

# Adds one figure, or the "name value" lines a measurement printed.
figure() {
  figures+="$*"$'\n'
}

# The value of one figure, or nothing when the measurement did not print it.
value() { awk -v name="$1" '$1 == name { print $2 }' <<< "$figures"; }

over_budget() {
  echo "OVER BUDGET: $*"
  over=1
}

# A figure over its limit, or missing or negative (a failed measurement), is over budget.
check() {
  local name=$1 limit=$2 actual
  actual=$(value "$name")
  if awk -v a="$actual" -v l="$limit" 'BEGIN { exit !(a == "" || a > l || a < 0) }'; then
    over_budget "$name ${actual:-(not measured)} > $limit"
  fi
}
