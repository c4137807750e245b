#!/usr/bin/env bash
# How often the program wakes while it waits, and what a wait costs: glimmer runs with pauses of
# a second, headless and in a terminal (tmux), while strace counts its waiting calls (poll,
# ppoll, select, nanosleep); then in the terminal Space is typed at the start of a pass of
# three-second pauses and the CPU time until the program ends is taken, against the time it waited.
# A pause waits once, until its deadline; a key waiting for the next poll never makes it spin.
#
#   bench/wait-budget.sh [BUILD_DIR] [SECONDS]      (bench/budget.sh; default 8 s)
set -euo pipefail
# shellcheck source=bench/budget.sh
source "$(dirname "$0")/budget.sh"
budget_arguments 8 "$@"
needs_programs strace tmux
build_targets glimmer
program=$build/app/glimmer
needs_programs "$program"
work=$(mktemp -d)
socket="glimmer-wait-budget-$$"
trap 'tmux -L "$socket" kill-server 2> /dev/null || true; rm -rf "$work"' EXIT

# The waiting calls of a whole run, per second it ran.
waits_per_s() {
  local trace=$1 elapsed=$2
  awk -v s="$elapsed" '$NF ~ /^(poll|ppoll|select|pselect6|nanosleep|clock_nanosleep)$/ { calls += $4 }
                        END { printf "%.1f", calls / s }' "$trace"
}

passes=$(( (seconds + 3) / 4 ))
waited=$(( passes * 4 ))
strace -f -c -o "$work/headless.trace" -e trace=poll,ppoll,select,pselect6,nanosleep,clock_nanosleep \
  "$program" --display=none --time 12:34:56.78 --passes "$passes" --pause 1000 \
  --snapshot "$work/tree.png" < /dev/null > /dev/null
figure "headless_waits_per_s $(waits_per_s "$work/headless.trace" "$waited")"

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 \
  "strace -f -c -o '$work/terminal.trace' -e trace=poll,ppoll,select,pselect6,nanosleep,clock_nanosleep \
   '$program' --display=terminal --terminal=symbols --passes $passes --pause 1000; tmux -L '$socket' wait-for -S ran"
tmux -L "$socket" wait-for ran
# The probe's questions and the first picture come first: about two seconds that are no pause.
figure "terminal_waits_per_s $(waits_per_s "$work/terminal.trace" "$((waited + 2))")"

tmux -L "$socket" new-session -d -x 80 -y 24 \
  "/usr/bin/time -f '%U %S %e' -o '$work/space.time' '$program' --display=terminal --terminal=symbols \
   --pause 3000; tmux -L '$socket' wait-for -S ended"
sleep 3
tmux -L "$socket" send-keys -t 0 ' '
tmux -L "$socket" wait-for ended
read -r user system elapsed < "$work/space.time"
figure "$(awk -v u="$user" -v s="$system" -v e="$elapsed" \
  'BEGIN { printf "terminal_cpu_percent_after_space %.1f", 100 * (u + s) / (e - 3) }')"

echo -n "$figures"
check headless_waits_per_s 3
check terminal_waits_per_s 6
check terminal_cpu_percent_after_space 5
exit "$over"
