# shellcheck shell=bash disable=SC2034  # `over` is read by the scripts that source this
# Sourced by every budget script: their one argument order, the build they measure, and the figures
# a measurement printed, one "name value" a line, held against their limits. Each script takes
#
#   bench/NAME-budget.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR (default build/release) is the optimised build, configured with the tests
# (cmake --preset release -DBUILD_TESTING=ON && cmake --build build/release); SECONDS how long a
# rate is measured, where a figure is one. Each exits 1 when a figure is over its budget, 2 when it
# cannot measure.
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

# Stops the script unless each file is there and can run (a program of the build, or a tool).
needs_programs() {
  local needed
  for needed in "$@"; do
    command -v "$needed" > /dev/null && continue
    if [[ $needed == "$build"/* ]]; then
      echo "${0##*/}: no $needed: cmake --preset release -DBUILD_TESTING=ON && cmake --build $build" >&2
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
