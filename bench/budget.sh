# shellcheck shell=bash
# Sourced by the budget scripts: the figures a measurement printed, one "name value" a line, held
# against their limits. Set `figures` first; `over` is 1 once any figure is over its budget.
# shellcheck disable=SC2034,SC2154  # over is read and figures written by the sourcing script

over=0

# The value of one figure, or nothing when the measurement did not print it.
value() { awk -v name="$1" '$1 == name { print $2 }' <<< "$figures"; }

# A figure over its limit, or missing or negative (a failed measurement), is over budget.
check() {
  local name=$1 limit=$2 actual
  actual=$(value "$name")
  if awk -v a="$actual" -v l="$limit" 'BEGIN { exit !(a == "" || a > l || a < 0) }'; then
    echo "OVER BUDGET: $name ${actual:-(not measured)} > $limit"
    over=1
  fi
}
