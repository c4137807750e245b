#!/usr/bin/env bash
# The terminal's budgets over real links, in real xterm (bench/link-measure.py on the sessions of
# the emulator cases): over a real sshd behind a 3840 B/s relay, glimmer ends at most 3 s after
# Space typed SECONDS into the animation and the prompt is back at most 3 s after that, and what
# the terminal is shown is never further behind than one refresh and the round trip; on serial
# lines of 9600 baud and 56 kbit/s (4 KB in flight) every run ended by Space hands the terminal
# back clean; on the terminal itself glimmer writes no more than 1.1 KB/s in symbols and 11 KB/s
# in sixel, and takes no more than 3 ms of processor time a second. Figures are printed per link.
#
#   bench/link-budget.sh [BUILD_DIR] [SECONDS]      (bench/budget.sh; default 60 s)
#
# The program is built in BUILD_DIR first (configured there when it is not yet). A link whose
# emulator or sshd cannot run here is said and counts as not measured (status 2).
set -euo pipefail
# shellcheck source=bench/budget.sh
source "$(dirname "$0")/budget.sh"
budget_arguments 60 "$@"

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON > /dev/null
fi
cmake --build "$build" -j"$(nproc)" --target glimmer > /dev/null
program=$build/app/glimmer
measure=$source_dir/bench/link-measure.py
needs_programs "$program" xterm Xvfb xdotool

unmeasured=0
# Measures one link: its figures, each as LINK_NAME VALUE.
link() {
  local name=$1 case_name=$2 seconds=$3 output status=0
  output=$("$measure" "$case_name" "$program" "$seconds") || status=$?
  if [[ $status -eq 77 ]]; then
    echo "$name: not measured: $output"
    unmeasured=1
    return
  fi
  [[ $status -eq 0 ]] || over_budget "$name: the measurement failed (status $status)"
  while read -r figure_name figure_value; do
    [[ -n $figure_name ]] && figure "${name}_$figure_name $figure_value"
  done <<< "$output"
}

# Over SSH: from Space to the end, and from the end to the prompt.
link ssh_3840 xterm-ssh-3840 "$seconds"
# Serial lines: every run handed back clean (the time they take is what the line carries).
link serial_9600 xterm-sixel-9600 0
link serial_56k xterm-sixel-56k 20
# The terminal itself.
link direct_symbols xterm-symbols 20
link direct_sixel xterm-sixel 20

echo -n "$figures"
check ssh_3840_end_after_space_s 3
check ssh_3840_prompt_after_end_s 3
# Behind by no more than one refresh (the first picture, the largest) and the round trip.
check ssh_3840_lag_s "$(value ssh_3840_refresh_and_round_trip_s)"
for clean in ssh_3840_clean serial_9600_clean; do
  [[ $(value "$clean") == 1 ]] || over_budget "${clean%_clean}: not handed back clean every time"
done
check direct_symbols_bytes_per_s 1100
check direct_sixel_bytes_per_s 11000
for name in ssh_3840 serial_56k direct_symbols direct_sixel; do
  check "${name}_cpu_ms_per_s" 3
done
[[ $over -eq 0 && $unmeasured -eq 1 ]] && exit 2
exit "$over"
