#!/usr/bin/env bash
# CPU use and wake-ups of `gpsclock g2 forever` on a simulated board with a
# Garmin-like receiver under the real clock: the program runs as a user runs
# it, and the figures are taken from /proc over a window of SECONDS (default
# 60) that starts once the board is streaming. A scripted q ends the run.
#
#   bench/gpsclock_realtime_cpu.sh [GPSCLOCK] [SECONDS]
#
# Prints the CPU time used in the window, its share of one core, and the
# voluntary context switches (sleeps that ended) per second.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/realtime_cpu.sh"
bin=$(tarlok_cpu_program gpsclock "${1:-$root/build/bin/gpsclock}")
window=${2:-60}
settle=3


TARLOK_SIM=gps=garmin TARLOK_CLOCK=real TARLOK_KEYS="$((settle + window + 2)):q" \
  "$bin" g2 forever >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

tarlok_cpu_window "$pid" "$settle" "$window"
status=0
wait "$pid" || status=$?
trap - EXIT

awk -v cpu="$tarlok_cpu_seconds" -v w="$window" -v s="$tarlok_wakeups" -v rc="$status" 'BEGIN {
  printf "gpsclock g2 forever, real clock, %d s: CPU %.2f s = %.2f %% of one core, %.1f wake-ups/s, exit %d\n",
         w, cpu, 100 * cpu / w, s / w, rc
}'
